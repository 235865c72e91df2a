#include "core/compare/earlier_list.hpp"

#include <optional>

#include "base/common/text.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/earlier_rows.hpp"
#include "core/compare/earlier_workbook.hpp"
#include "core/compare/zip_entry.hpp"
#include "core/export/constants.hpp"

namespace korvo {

namespace {

constexpr RowForm csv_form{"line", true};
constexpr std::string_view line_ends = "\r\n";
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";

// UTF-16 text, as some spreadsheets save "Unicode text": a byte-order mark of its own, or the zero
// byte that a character of the first 256 has beside it.
bool is_utf16(std::string_view bytes) {
    return bytes.starts_with(utf16_little_endian_mark) || bytes.starts_with(utf16_big_endian_mark) ||
           (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'));
}

Error refusal(std::size_t line, std::string_view reason) {
    return row_refusal(csv_form, line, reason);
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
Result<std::optional<EarlierRow>> next_row(Cursor& in) {
    if (in.at >= in.text.size()) {
        return std::optional<EarlierRow>{};
    }
    if (line_ends.find(in.text[in.at]) != std::string_view::npos) {
        // Blank lines at the end, as a spreadsheet may leave them, end the list.
        if (in.text.find_first_not_of(line_ends, in.at) == std::string_view::npos) {
            return std::optional<EarlierRow>{};
        }
        return refusal(in.line, "a blank line before the end of the list.");
    }
    EarlierRow row{{}, in.line};
    for (;;) {
        std::string cell = TRY(read_cell(in));
        // Stops a line of many commas at once: no row of the list has more cells.
        if (row.cells.size() == compare::max_columns) {
            return refusal(row.number, "more cells than a list of units has.");
        }
        row.cells.push_back(std::move(cell));
        if (in.at >= in.text.size()) {
            return std::optional<EarlierRow>{std::move(row)};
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
        return std::optional<EarlierRow>{std::move(row)};
    }
}

}  // namespace

Result<EarlierList> read_earlier_csv(std::string_view text) {
    if (text.size() > compare::max_file_bytes) {
        return Error{"the file is too large to be a list of units."};
    }
    if (is_utf16(text)) {
        return Error{"the file is UTF-16 text; a list of units is saved as UTF-8."};
    }
    const bool marked = text.starts_with(csv::byte_order_mark);
    if (marked) {
        text.remove_prefix(csv::byte_order_mark.size());
    }
    if (!is_valid_utf8(text)) {
        return Error{"the file is not UTF-8 text."};
    }
    Cursor in{text};
    Result<EarlierList> list = read_earlier_rows([&in] { return next_row(in); }, csv_form);
    if (list) {
        list->resaved = list->resaved || !marked;
    }
    return list;
}

Result<EarlierList> read_earlier_list(std::string_view bytes) {
    return bytes.starts_with(zip::signature) ? read_earlier_workbook(bytes) : read_earlier_csv(bytes);
}

}  // namespace korvo
