#include "core/compare/earlier_workbook.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "base/common/constants.hpp"
#include "base/common/text.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/earlier_rows.hpp"
#include "core/compare/xml_part.hpp"
#include "core/compare/zip_entry.hpp"
#include "core/export/constants.hpp"
#include "core/export/workbook.hpp"

namespace korvo {

namespace {

constexpr std::string_view workbook_part = "xl/workbook.xml";
constexpr std::string_view relations_part = "xl/_rels/workbook.xml.rels";
constexpr std::string_view shared_strings_part = "xl/sharedStrings.xml";
constexpr std::string_view parts_folder = "xl/";
constexpr std::size_t letters = 26;
// The workbook and its relations name the parts; a workbook of this scanner keeps them to a few
// hundred bytes.
constexpr std::size_t max_index_part_bytes = std::size_t{1024} * 1024;
// "_xHHHH_": the workbook's escape of one UTF-16 unit in a text.
constexpr std::size_t unit_escape_length = 7;
constexpr char32_t first_high_surrogate = 0xD800;
constexpr char32_t first_low_surrogate = 0xDC00;
constexpr char32_t after_low_surrogate = 0xE000;
constexpr char32_t first_supplementary = 0x10000;
constexpr unsigned surrogate_bits = 10;

// "sheet Units, row 3: reason"
const std::string sheet_place = "sheet " + std::string(workbook::units_sheet) + ", row";

RowForm sheet_form() {
    return RowForm{sheet_place, false};
}

Error sheet_refusal(std::string_view reason) {
    return Error{"sheet " + std::string(workbook::units_sheet) + ": " + std::string(reason)};
}

// What the reader holds at once, counted against one bound: the sheet, the shared texts (and
// their part while it is read), and the cells of the units read.
struct HeldBytes {
    std::size_t left = compare::max_held_bytes;
};

Error too_much_held() {
    return Error{"the workbook holds more than a list of units does."};
}

Result<Done> hold(HeldBytes& held, std::size_t bytes) {
    if (bytes > held.left) {
        return too_much_held();
    }
    held.left -= bytes;
    return Done{};
}

Result<std::string> required_part(std::string_view archive, std::string_view name, std::size_t max_bytes) {
    ZipEntry entry = TRY(zip_entry(archive, name, max_bytes));
    if (!entry.found) {
        return Error{"not a workbook saved by the " + std::string(product::name) + ": it has no part " +
                     std::string(name) + "."};
    }
    if (!is_valid_utf8(entry.content)) {
        return Error{"the workbook's part " + std::string(name) + " is not UTF-8 text."};
    }
    return std::move(entry.content);
}

// The value of attribute on the first element called element whose attribute key is wanted.
Result<std::optional<std::string>> attribute_where(std::string_view xml, std::string_view element, std::string_view key,
                                                   std::string_view wanted, std::string_view attribute) {
    std::optional<std::string> found;
    XmlPart part = open_xml_part(xml, {.start = [&](const XmlElement& at) -> Result<XmlStep> {
                                     if (at.name != element || xml_attribute(at, key) != wanted) {
                                         return XmlStep::Go;
                                     }
                                     found = xml_attribute(at, attribute);
                                     return XmlStep::Pause;
                                 }});
    TRY(read_xml_part(part));
    return found;
}

// The part that holds the sheet "Units", found through the workbook and its relations.
Result<std::string> units_sheet_part(std::string_view archive, HeldBytes& held) {
    const std::string book = TRY(required_part(archive, workbook_part, max_index_part_bytes));
    const std::optional<std::string> id = TRY(attribute_where(book, "sheet", "name", workbook::units_sheet, "r:id"));
    if (!id) {
        return Error{"not a workbook saved by the " + std::string(product::name) + ": it has no sheet \"" +
                     std::string(workbook::units_sheet) + "\"."};
    }
    const std::string relations = TRY(required_part(archive, relations_part, max_index_part_bytes));
    const std::optional<std::string> target = TRY(attribute_where(relations, "Relationship", "Id", *id, "Target"));
    if (!target) {
        return sheet_refusal("the workbook does not say which part holds it.");
    }
    std::string sheet = TRY(required_part(
        archive, target->starts_with('/') ? target->substr(1) : std::string(parts_folder) + *target, held.left));
    TRY(hold(held, sheet.size()));
    return sheet;
}

// The UTF-16 unit of an "_xHHHH_" at the start of text.
std::optional<char32_t> escaped_unit(std::string_view text) {
    unsigned value = 0;
    const char* digits = text.data() + 2;
    if (text.size() < unit_escape_length || !text.starts_with("_x") || text[unit_escape_length - 1] != '_' ||
        std::from_chars(digits, digits + 4, value, 16).ptr != digits + 4) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The character in UTF-8 after out.
void append_utf8(std::string& out, char32_t c) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

// Text as a cell holds it, XML's escapes already undone: the workbook's own "_xHHHH_" for a UTF-16
// unit, which writes a character XML cannot carry, and "_x005F_" for the underscore of a text that
// itself looks like such an escape. A surrogate without its pair stays as written.
std::string cell_text(std::string_view in) {
    if (in.find("_x") == std::string_view::npos) {
        return std::string(in);
    }
    std::string out;
    for (std::size_t at = 0; at < in.size();) {
        std::optional<char32_t> unit = escaped_unit(in.substr(at));
        std::size_t length = unit_escape_length;
        if (unit && *unit >= first_high_surrogate && *unit < after_low_surrogate) {
            const std::optional<char32_t> low =
                *unit < first_low_surrogate ? escaped_unit(in.substr(at + unit_escape_length)) : std::nullopt;
            const bool paired = low && *low >= first_low_surrogate && *low < after_low_surrogate;
            unit = paired ? std::optional(first_supplementary + ((*unit - first_high_surrogate) << surrogate_bits) +
                                          (*low - first_low_surrogate))
                          : std::nullopt;
            length *= 2;
        }
        if (unit) {
            append_utf8(out, *unit);
            at += length;
        } else {
            out += in[at++];
        }
    }
    return out;
}

// The text of a shared string's <si> or a cell's <is>: each <t> run decoded, without the phonetic
// runs (<rPh>). Refused before it outgrows what may still be held (a run decodes to no more bytes
// than it is written in).
struct RichText {
    std::string text;
    std::string run;  // the <t> being read, as expat gives it
    bool in_run = false;
    std::size_t phonetic = 0;  // depth of <rPh>

    void start(std::string_view name) {
        if (name == "t") {
            in_run = true;
        } else if (name == "rPh") {
            ++phonetic;
        }
    }
    void end(std::string_view name) {
        if (name == "t" && in_run) {
            in_run = false;
            if (phonetic == 0) {
                text += cell_text(run);
            }
            run.clear();
        } else if (name == "rPh" && phonetic > 0) {
            --phonetic;
        }
    }
    Result<XmlStep> add(std::string_view piece, const HeldBytes& held) {
        if (!in_run || phonetic > 0) {
            return XmlStep::Go;
        }
        if (text.size() + run.size() + piece.size() > held.left) {
            return too_much_held();
        }
        run += piece;
        return XmlStep::Go;
    }
};

// The shared texts, each held as it is read, and the part only while it is read.
Result<std::vector<std::string>> shared_strings(std::string_view archive, HeldBytes& held) {
    const ZipEntry entry = TRY(zip_entry(archive, shared_strings_part, held.left));
    const std::size_t part_bytes = entry.content.size();
    TRY(hold(held, part_bytes));
    std::vector<std::string> strings;
    if (!entry.found) {
        return strings;
    }
    if (!is_valid_utf8(entry.content)) {
        return Error{"the workbook's part " + std::string(shared_strings_part) + " is not UTF-8 text."};
    }
    std::optional<RichText> shared;  // the <si> being read
    XmlPart part = open_xml_part(entry.content,
                                 {.start = [&](const XmlElement& at) -> Result<XmlStep> {
                                      if (shared) {
                                          shared->start(at.name);
                                      } else if (at.name == "si") {
                                          if (strings.size() == compare::max_shared_texts) {
                                              return Error{"the workbook holds more texts than a list of units has."};
                                          }
                                          shared.emplace();
                                      }
                                      return XmlStep::Go;
                                  },
                                  .end = [&](std::string_view name) -> Result<XmlStep> {
                                      if (!shared) {
                                          return XmlStep::Go;
                                      }
                                      if (name != "si") {
                                          shared->end(name);
                                          return XmlStep::Go;
                                      }
                                      TRY(hold(held, sizeof(std::string) + shared->text.size()));
                                      strings.push_back(std::move(shared->text));
                                      shared.reset();
                                      return XmlStep::Go;
                                  },
                                  .text = [&](std::string_view piece) -> Result<XmlStep> {
                                      return shared ? shared->add(piece, held) : XmlStep::Go;
                                  }});
    TRY(read_xml_part(part));
    held.left += part_bytes;
    return strings;
}

// "C12" as column 2 (from 0) and row 12; empty when it is no cell reference.
struct CellReference {
    std::size_t column = 0;
    std::size_t row = 0;
};
std::optional<CellReference> cell_reference(std::string_view text) {
    CellReference reference;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= 'A' && text[at] <= 'Z' && at < 3; ++at) {
        reference.column = reference.column * letters + static_cast<std::size_t>(text[at] - 'A') + 1;
    }
    const char* digits = text.data() + at;
    const auto [end, error] = std::from_chars(digits, text.data() + text.size(), reference.row);
    if (at == 0 || error != std::errc{} || end != text.data() + text.size() || reference.row == 0) {
        return std::nullopt;
    }
    --reference.column;
    return reference;
}

// "E3": a cell's name in refusals.
std::string reference_text(std::size_t column, std::size_t row) {
    return std::string(1, static_cast<char>('A' + column)) + std::to_string(row);
}

// The cell being read: where it stands, its type ("s", "str", "inlineStr", a number's "n"…), and
// what its <v> or <is> held.
struct SheetCell {
    std::size_t column = 0;
    std::string kind;
    std::optional<std::string> value;
    bool in_value = false;
    std::optional<RichText> inline_text;
};

// Reads the sheet's rows one at a time, as the rows of the list: the reading pauses after each row
// of the sheet's data.
struct SheetRows {
    const std::vector<std::string>& strings;
    HeldBytes& held;
    XmlPart part;
    bool in_data = false;  // inside <sheetData>
    std::size_t last_row = 0;
    std::size_t width = 0;           // the header row's, to which later rows that leave out their last cells are filled
    std::optional<EarlierRow> row;   // being read
    std::optional<SheetCell> cell;   // being read
    std::optional<EarlierRow> read;  // the row the reading paused after

    SheetRows(std::string_view sheet, const std::vector<std::string>& shared, HeldBytes& bytes)
        : strings(shared), held(bytes) {
        part = open_xml_part(sheet, {.start = [this](const XmlElement& at) { return start(at); },
                                     .end = [this](std::string_view name) { return end(name); },
                                     .text = [this](std::string_view piece) { return text(piece); }});
    }
    SheetRows(const SheetRows&) = delete;
    SheetRows& operator=(const SheetRows&) = delete;

    Result<std::optional<EarlierRow>> next();
    Result<XmlStep> start(const XmlElement& at);
    Result<XmlStep> end(std::string_view name);
    Result<XmlStep> text(std::string_view piece);
    Result<XmlStep> start_row(const XmlElement& at);
    Result<XmlStep> start_cell(const XmlElement& at);
    Result<std::string> cell_value();
};

Result<std::optional<EarlierRow>> SheetRows::next() {
    if (TRY(read_xml_part(part))) {
        return std::exchange(read, std::nullopt);
    }
    return std::optional<EarlierRow>{};
}

Result<XmlStep> SheetRows::start(const XmlElement& at) {
    if (cell) {
        if (cell->inline_text) {
            cell->inline_text->start(at.name);
        } else if (at.name == "v") {
            cell->in_value = true;
            cell->value.emplace();
        } else if (at.name == "is") {
            cell->inline_text.emplace();
        }
        return XmlStep::Go;
    }
    if (row) {
        return at.name == "c" ? start_cell(at) : XmlStep::Go;
    }
    if (at.name == "sheetData") {
        in_data = true;
    } else if (at.name == "row" && in_data) {
        return start_row(at);
    }
    return XmlStep::Go;
}

Result<XmlStep> SheetRows::start_row(const XmlElement& at) {
    std::size_t number = last_row + 1;
    if (const std::optional<std::string_view> written = xml_attribute(at, "r")) {
        const auto [end, error] = std::from_chars(written->data(), written->data() + written->size(), number);
        if (error != std::errc{} || end != written->data() + written->size() || number <= last_row) {
            return row_refusal(sheet_form(), last_row + 1, "the rows are not numbered in order.");
        }
    }
    last_row = number;
    TRY(hold(held, sizeof(EarlierUnit)));
    row.emplace(EarlierRow{{}, number});
    return XmlStep::Go;
}

Result<XmlStep> SheetRows::start_cell(const XmlElement& at) {
    std::size_t column = row->cells.size();
    if (const std::optional<std::string_view> written = xml_attribute(at, "r")) {
        const std::optional<CellReference> reference = cell_reference(*written);
        if (!reference || reference->row != row->number || reference->column < row->cells.size()) {
            return row_refusal(sheet_form(), row->number, "the cell " + quoted_cell(*written) + " is out of place.");
        }
        column = reference->column;
    }
    if (column >= compare::max_columns) {
        return row_refusal(sheet_form(), row->number, "a cell lies beyond the list's columns.");
    }
    cell.emplace(SheetCell{column, std::string(xml_attribute(at, "t").value_or("n")), {}, false, {}});
    return XmlStep::Go;
}

Result<XmlStep> SheetRows::end(std::string_view name) {
    if (cell) {
        if (cell->inline_text && name == "is") {
            cell->value = std::move(cell->inline_text->text);
            cell->inline_text.reset();
        } else if (cell->inline_text) {
            cell->inline_text->end(name);
        } else if (name == "v") {
            cell->in_value = false;
        } else if (name == "c") {
            std::string value = TRY(cell_value());
            row->cells.resize(cell->column);
            row->cells.push_back(std::move(value));
            cell.reset();
        }
        return XmlStep::Go;
    }
    if (row && name == "row") {
        if (width == 0) {
            width = row->cells.size();
        } else if (row->cells.size() < width) {
            row->cells.resize(width);
        }
        read = std::exchange(row, std::nullopt);
        return XmlStep::Pause;
    }
    if (name == "sheetData") {
        in_data = false;
    }
    return XmlStep::Go;
}

Result<XmlStep> SheetRows::text(std::string_view piece) {
    if (!cell) {
        return XmlStep::Go;
    }
    if (cell->inline_text) {
        return cell->inline_text->add(piece, held);
    }
    if (cell->in_value) {
        if (cell->value->size() + piece.size() > held.left) {
            return too_much_held();
        }
        *cell->value += piece;
    }
    return XmlStep::Go;
}

Result<std::string> SheetRows::cell_value() {
    if (!cell->value) {
        return std::string();
    }
    const std::string& kind = cell->kind;
    if (kind == "inlineStr" || kind == "str") {
        std::string text = kind == "str" ? cell_text(*cell->value) : std::move(*cell->value);
        TRY(hold(held, text.size()));
        return text;
    }
    const std::size_t number = row->number;
    if (kind != "s") {
        return row_refusal(sheet_form(), number, "cell " + reference_text(cell->column, number) + " holds no text.");
    }
    const std::string& value = *cell->value;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (error != std::errc{} || end != value.data() + value.size() || index >= strings.size()) {
        return row_refusal(
            sheet_form(), number,
            "cell " + reference_text(cell->column, number) + " names a text the workbook does not hold.");
    }
    // Held again by each cell that names it: a text shared by every row is held once per row.
    TRY(hold(held, strings[index].size()));
    return strings[index];
}

}  // namespace

Result<EarlierList> read_earlier_workbook(std::string_view bytes) {
    if (bytes.size() > compare::max_file_bytes) {
        return Error{"the file is too large to be a list of units."};
    }
    HeldBytes held;
    const std::string sheet = TRY(units_sheet_part(bytes, held));
    const std::vector<std::string> strings = TRY(shared_strings(bytes, held));
    SheetRows rows(sheet, strings, held);
    return read_earlier_rows([&rows] { return rows.next(); }, sheet_form());
}

}  // namespace korvo
