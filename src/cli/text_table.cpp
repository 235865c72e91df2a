#include "cli/text_table.hpp"

#include <algorithm>

#include "cli/display_width.hpp"

namespace korvo::cli {

void print_table(std::ostream& out, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(header.size());
    const auto widen = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], display_width(row[c]));
        }
    };
    widen(header);
    std::for_each(rows.begin(), rows.end(), widen);
    const auto print_row = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += pad_to_width(row[c], widths[c] + 2);
        }
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    };
    print_row(header);
    for (const auto& row : rows) {
        print_row(row);
    }
}

}  // namespace korvo::cli
