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
    EarlierRow row{{}, in.line};
    for (;;) {
        Result<std::string> cell = read_cell(in);
        if (!cell) {
            return pass_up(cell);
        }
        row.cells.push_back(std::move(*cell));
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
    return read_earlier_rows([&in] { return next_row(in); }, csv_form);
}

Result<std::vector<EarlierUnit>> read_earlier_list(std::string_view bytes) {
    return bytes.starts_with(zip::signature) ? read_earlier_workbook(bytes) : read_earlier_csv(bytes);
}

}  // namespace korvo
