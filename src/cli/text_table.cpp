/*
 * Prints a table in three passes: clean every cell for the terminal, find each column's widest
 * cell, then pad and write the lines. Widths are measured on the cleaned text, so the cleaning
 * must come first.
 */
#include "cli/text_table.hpp"

#include <algorithm>

#include "cli/display_width.hpp"

namespace korvo::cli {

void print_table(std::ostream& out, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows) {
    // Cells come from units and files: measured and printed as the terminal may show them.
    std::vector<std::vector<std::string>> shown{header};
    shown.insert(shown.end(), rows.begin(), rows.end());
    for (auto& row : shown) {
        std::transform(row.begin(), row.end(), row.begin(), terminal_safe);
    }
    // The header sets the number of columns: no row may have more cells than it.
    std::vector<std::size_t> widths(header.size());
    for (const auto& row : shown) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], display_width(row[c]));
        }
    }
    for (const auto& row : shown) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += pad_to_width(row[c], widths[c] + 2);
        }
        // A line of spaces only gives npos, and npos + 1 wraps to 0, so it prints empty.
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
}

}  // namespace korvo::cli
