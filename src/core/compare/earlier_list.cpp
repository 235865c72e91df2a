#include "core/compare/earlier_list.hpp"

#include <algorithm>
#include <optional>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "base/common/text.hpp"
#include "core/compare/constants.hpp"
#include "core/export/constants.hpp"

namespace korvo {

namespace {

struct Row {
    std::vector<std::string> cells;
    std::size_t line = 0;  // the line the row starts on, from 1
};

Error refusal(std::size_t line, std::string_view reason) {
    return Error{"line " + std::to_string(line) + ": " + std::string(reason)};
}

// Where reading the CSV text stands.
struct Cursor {
    std::string_view text;
    std::size_t at = 0;
    std::size_t line = 1;
};

bool ends_cell(char c) {
    return c == ',' || c == '\r' || c == '\n';
}

// One cell: a quoted cell may hold commas, quotes written twice and line ends; an unquoted cell
// may hold no quote.
Result<std::string> read_cell(Cursor& in) {
    std::string cell;
    if (in.at < in.text.size() && in.text[in.at] == '"') {
        const std::size_t opened_on = in.line;
        ++in.at;
        for (;;) {
            if (in.at >= in.text.size()) {
                return refusal(opened_on, "a quoted cell is not closed.");
            }
            const char c = in.text[in.at++];
            if (c == '"') {
                if (in.at < in.text.size() && in.text[in.at] == '"') {
                    cell.push_back('"');
                    ++in.at;
                    continue;
                }
                if (in.at < in.text.size() && !ends_cell(in.text[in.at])) {
                    return refusal(in.line, "text after a quoted cell's closing quote.");
                }
                return cell;
            }
            in.line += c == '\n' ? 1 : 0;
            cell.push_back(c);
        }
    }
    while (in.at < in.text.size() && !ends_cell(in.text[in.at])) {
        if (in.text[in.at] == '"') {
            return refusal(in.line, "a quote inside a cell that is not quoted.");
        }
        cell.push_back(in.text[in.at++]);
    }
    return cell;
}

// The next row, an empty optional at the end of the text, or the refusal of a malformed row.
Result<std::optional<Row>> next_row(Cursor& in) {
    if (in.at >= in.text.size()) {
        return std::optional<Row>{};
    }
    Row row{{}, in.line};
    for (;;) {
        Result<std::string> cell = read_cell(in);
        if (!cell) {
            return pass_up(cell);
        }
        row.cells.push_back(std::move(*cell));
        if (in.at >= in.text.size()) {
            return std::optional<Row>{std::move(row)};
        }
        const char c = in.text[in.at++];
        if (c == ',') {
            continue;
        }
        if (c == '\r') {
            // A lone CR is not a line end this scanner writes.
            if (in.at >= in.text.size() || in.text[in.at] != '\n') {
                return refusal(in.line, "a line ends in CR without LF.");
            }
            ++in.at;
        }
        ++in.line;
        return std::optional<Row>{std::move(row)};
    }
}

// The writer puts an apostrophe before a cell a spreadsheet would run as a formula.
std::string unguarded(std::string cell) {
    if (cell.size() >= 2 && cell.front() == '\'' && csv::formula_starts.find(cell[1]) != std::string_view::npos) {
        cell.erase(0, 1);
    }
    return cell;
}

std::vector<std::string> split_at_spaces(std::string_view cell) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < cell.size()) {
        const std::size_t end = std::min(cell.find(' ', start), cell.size());
        if (end > start) {
            parts.emplace_back(cell.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The export's columns, and the comparison's after them when the list was saved during one.
bool header_fits(const std::vector<std::string>& cells) {
    const std::size_t columns = csv::columns.size();
    const bool change_fits =
        cells.size() == columns || (cells.size() == columns + 1 && cells.back() == compare::change_column);
    return change_fits && std::equal(csv::columns.begin(), csv::columns.end(), cells.begin());
}

Result<EarlierUnit> unit_from(const Row& row, std::size_t columns) {
    if (row.cells.size() != columns) {
        return refusal(row.line,
                       std::to_string(row.cells.size()) + " cells where the list has " + std::to_string(columns) + ".");
    }
    EarlierUnit unit;
    unit.product = unguarded(row.cells[0]);
    for (std::string& address : split_at_spaces(unguarded(row.cells[1]))) {
        if (!parse_ipv4(address)) {
            return refusal(row.line, "\"" + address + "\" is not an IPv4 address.");
        }
        unit.ips.push_back(std::move(address));
    }
    unit.mac = unguarded(row.cells[2]);
    unit.firmware = unguarded(row.cells[csv::firmware_column]);
    unit.status = unguarded(row.cells[csv::status_column]);
    if (unit.ips.empty() && unit.mac.empty()) {
        return refusal(row.line, "a unit with neither an address nor a MAC address.");
    }
    return unit;
}

}  // namespace

Result<std::vector<EarlierUnit>> read_earlier_csv(std::string_view text) {
    if (text.size() > compare::max_file_bytes) {
        return Error{"the file is too large to be a list of units."};
    }
    if (text.starts_with(csv::byte_order_mark)) {
        text.remove_prefix(csv::byte_order_mark.size());
    }
    if (!is_valid_utf8(text)) {
        return Error{"the file is not UTF-8 text."};
    }
    Cursor in{text};
    Result<std::optional<Row>> header = next_row(in);
    if (!header) {
        return pass_up(header);
    }
    if (!*header || !header_fits((*header)->cells)) {
        return refusal(1, "not a list of units saved by the " + std::string(product::name) + ".");
    }
    const std::size_t columns = (*header)->cells.size();
    std::vector<EarlierUnit> units;
    for (;;) {
        Result<std::optional<Row>> row = next_row(in);
        if (!row) {
            return pass_up(row);
        }
        if (!*row) {
            return units;
        }
        if (units.size() >= compare::max_rows) {
            return refusal((*row)->line, "more rows than a list of units can hold.");
        }
        // A list saved during a comparison also names the units missing then; they were not there.
        if (columns > csv::columns.size() && (*row)->cells.size() == columns &&
            (*row)->cells.back() == compare::mark_missing) {
            continue;
        }
        Result<EarlierUnit> unit = unit_from(**row, columns);
        if (!unit) {
            return pass_up(unit);
        }
        units.push_back(std::move(*unit));
    }
}

}  // namespace korvo
