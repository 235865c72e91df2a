#include "core/compare/earlier_workbook.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/common/constants.hpp"
#include "base/common/text.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/earlier_rows.hpp"
#include "core/compare/xml_tags.hpp"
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
    Result<ZipEntry> entry = zip_entry(archive, name, max_bytes);
    if (!entry) {
        return pass_up(entry);
    }
    if (!entry->found) {
        return Error{"not a workbook saved by the " + std::string(product::name) + ": it has no part " +
                     std::string(name) + "."};
    }
    if (!is_valid_utf8(entry->content)) {
        return Error{"the workbook's part " + std::string(name) + " is not UTF-8 text."};
    }
    return std::move(entry->content);
}

// The value of the first tag called element whose attribute key has the value wanted.
Result<std::optional<std::string>> attribute_where(std::string_view xml, std::string_view element, std::string_view key,
                                                   std::string_view wanted, std::string_view attribute) {
    XmlCursor in{xml};
    for (;;) {
        Result<std::optional<XmlTag>> tag = next_xml_tag(in);
        if (!tag) {
            return pass_up(tag);
        }
        if (!*tag) {
            return std::optional<std::string>{};
        }
        if ((*tag)->closing || (*tag)->name != element) {
            continue;
        }
        Result<std::optional<std::string>> value = xml_attribute(**tag, key);
        if (!value) {
            return value;
        }
        if (*value && **value == wanted) {
            return xml_attribute(**tag, attribute);
        }
    }
}

// The part that holds the sheet "Units", found through the workbook and its relations.
Result<std::string> units_sheet_part(std::string_view archive, HeldBytes& held) {
    Result<std::string> book = required_part(archive, workbook_part, max_index_part_bytes);
    if (!book) {
        return book;
    }
    Result<std::optional<std::string>> id = attribute_where(*book, "sheet", "name", workbook::units_sheet, "r:id");
    if (!id) {
        return pass_up(id);
    }
    if (!*id) {
        return Error{"not a workbook saved by the " + std::string(product::name) + ": it has no sheet \"" +
                     std::string(workbook::units_sheet) + "\"."};
    }
    Result<std::string> relations = required_part(archive, relations_part, max_index_part_bytes);
    if (!relations) {
        return relations;
    }
    Result<std::optional<std::string>> target = attribute_where(*relations, "Relationship", "Id", **id, "Target");
    if (!target) {
        return pass_up(target);
    }
    if (!*target) {
        return sheet_refusal("the workbook does not say which part holds it.");
    }
    const std::string& path = **target;
    Result<std::string> sheet =
        required_part(archive, path.starts_with('/') ? path.substr(1) : std::string(parts_folder) + path, held.left);
    if (!sheet) {
        return sheet;
    }
    const Result<Done> held_sheet = hold(held, sheet->size());
    if (!held_sheet) {
        return pass_up(held_sheet);
    }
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

// Text as a cell holds it: XML's escapes, then the workbook's own "_xHHHH_" for a UTF-16 unit,
// which writes a character XML cannot carry, and "_x005F_" for the underscore of a text that
// itself looks like such an escape. A surrogate without its pair stays as written.
Result<std::string> cell_text(std::string_view escaped) {
    Result<std::string> text = xml_unescaped(escaped);
    if (!text || text->find("_x") == std::string::npos) {
        return text;
    }
    const std::string_view in = *text;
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

// The text of each <t> of the element the cursor is in, until its closing tag: of a shared
// string's <si> or a cell's <is>; a phonetic run (<rPh>) is not part of the text. Refused before
// it outgrows what may still be held (a run decodes to no more bytes than it is written in).
Result<std::string> rich_text(XmlCursor& in, std::string_view element, const HeldBytes& held) {
    std::string text;
    bool in_t = false;
    bool in_phonetic = false;
    for (;;) {
        std::string_view before;
        Result<std::optional<XmlTag>> tag = next_xml_tag(in, &before);
        if (!tag) {
            return pass_up(tag);
        }
        if (!*tag) {
            return sheet_refusal("a text is not closed.");
        }
        if (in_t && !in_phonetic) {
            if (before.size() > held.left - std::min(held.left, text.size())) {
                return too_much_held();
            }
            Result<std::string> part = cell_text(before);
            if (!part) {
                return part;
            }
            text += *part;
        }
        const XmlTag& t = **tag;
        if (t.name == element && t.closing) {
            return text;
        }
        if (t.name == "t" && !t.empty) {
            in_t = !t.closing;
        } else if (t.name == "rPh" && !t.empty) {
            in_phonetic = !t.closing;
        }
    }
}

// The shared texts, each held as it is read, and the part only while it is read.
Result<std::vector<std::string>> shared_strings(std::string_view archive, HeldBytes& held) {
    Result<ZipEntry> entry = zip_entry(archive, shared_strings_part, held.left);
    if (!entry) {
        return pass_up(entry);
    }
    const std::size_t part_bytes = entry->content.size();
    if (const Result<Done> held_part = hold(held, part_bytes); !held_part) {
        return pass_up(held_part);
    }
    std::vector<std::string> strings;
    if (!entry->found) {
        return strings;
    }
    if (!is_valid_utf8(entry->content)) {
        return Error{"the workbook's part " + std::string(shared_strings_part) + " is not UTF-8 text."};
    }
    XmlCursor in{entry->content};
    for (;;) {
        Result<std::optional<XmlTag>> tag = next_xml_tag(in);
        if (!tag) {
            return pass_up(tag);
        }
        if (!*tag) {
            held.left += part_bytes;
            return strings;
        }
        if ((*tag)->name != "si" || (*tag)->closing) {
            continue;
        }
        if (strings.size() == compare::max_shared_texts) {
            return Error{"the workbook holds more texts than a list of units has."};
        }
        std::string text;
        if (!(*tag)->empty) {
            Result<std::string> read = rich_text(in, "si", held);
            if (!read) {
                return pass_up(read);
            }
            text = std::move(*read);
        }
        if (const Result<Done> held_text = hold(held, sizeof(std::string) + text.size()); !held_text) {
            return pass_up(held_text);
        }
        strings.push_back(std::move(text));
    }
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

// Reads the sheet's rows one at a time, as the rows of the list.
struct SheetRows {
    XmlCursor in;
    const std::vector<std::string>& strings;
    HeldBytes& held;
    std::size_t last_row = 0;
    std::size_t width = 0;  // the header row's, to which later rows that leave out their last cells are filled

    Result<std::optional<EarlierRow>> next();
    Result<std::string> cell(const XmlTag& tag, std::size_t column);
};

// "E3": a cell's name in refusals.
std::string reference_text(std::size_t column, std::size_t row) {
    return std::string(1, static_cast<char>('A' + column)) + std::to_string(row);
}

Result<std::string> SheetRows::cell(const XmlTag& tag, std::size_t column) {
    Result<std::optional<std::string>> type = xml_attribute(tag, "t");
    if (!type) {
        return pass_up(type);
    }
    const std::string kind = type->value_or("n");
    if (tag.empty) {
        return std::string();
    }
    std::optional<std::string> value;
    for (;;) {
        std::string_view before;
        Result<std::optional<XmlTag>> inner = next_xml_tag(in, &before);
        if (!inner) {
            return pass_up(inner);
        }
        if (!*inner) {
            return sheet_refusal("a cell is not closed.");
        }
        const XmlTag& t = **inner;
        if (t.name == "c" && t.closing) {
            break;
        }
        if (t.name == "v" && t.closing) {
            value = std::string(before);
        } else if (t.name == "is" && !t.closing && !t.empty) {
            Result<std::string> text = rich_text(in, "is", held);
            if (!text) {
                return text;
            }
            value = std::move(*text);
        }
    }
    if (!value) {
        return std::string();
    }
    if (kind == "inlineStr" || kind == "str") {
        Result<std::string> text = kind == "str" ? cell_text(*value) : Result<std::string>(std::move(*value));
        if (!text) {
            return text;
        }
        if (const Result<Done> held_text = hold(held, text->size()); !held_text) {
            return pass_up(held_text);
        }
        return text;
    }
    if (kind != "s") {
        return row_refusal(sheet_form(), last_row, "cell " + reference_text(column, last_row) + " holds no text.");
    }
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), index);
    if (error != std::errc{} || end != value->data() + value->size() || index >= strings.size()) {
        return row_refusal(sheet_form(), last_row,
                           "cell " + reference_text(column, last_row) + " names a text the workbook does not hold.");
    }
    // Held again by each cell that names it: a text shared by every row is held once per row.
    if (const Result<Done> held_text = hold(held, strings[index].size()); !held_text) {
        return pass_up(held_text);
    }
    return strings[index];
}

Result<std::optional<EarlierRow>> SheetRows::next() {
    for (;;) {
        Result<std::optional<XmlTag>> tag = next_xml_tag(in);
        if (!tag) {
            return pass_up(tag);
        }
        if (!*tag || ((*tag)->name == "sheetData" && (*tag)->closing)) {
            return std::optional<EarlierRow>{};
        }
        if ((*tag)->name != "row" || (*tag)->closing) {
            continue;
        }
        Result<std::optional<std::string>> number = xml_attribute(**tag, "r");
        if (!number) {
            return pass_up(number);
        }
        std::size_t row = last_row + 1;
        if (*number) {
            const auto [end, error] = std::from_chars((*number)->data(), (*number)->data() + (*number)->size(), row);
            if (error != std::errc{} || end != (*number)->data() + (*number)->size() || row <= last_row) {
                return row_refusal(sheet_form(), last_row + 1, "the rows are not numbered in order.");
            }
        }
        last_row = row;
        if (const Result<Done> held_row = hold(held, sizeof(EarlierUnit)); !held_row) {
            return pass_up(held_row);
        }
        EarlierRow earlier{{}, row};
        if ((*tag)->empty) {
            return std::optional<EarlierRow>{std::move(earlier)};
        }
        for (;;) {
            Result<std::optional<XmlTag>> inner = next_xml_tag(in);
            if (!inner) {
                return pass_up(inner);
            }
            if (!*inner) {
                return row_refusal(sheet_form(), row, "the row is not closed.");
            }
            if ((*inner)->name == "row" && (*inner)->closing) {
                break;
            }
            if ((*inner)->name != "c" || (*inner)->closing) {
                continue;
            }
            Result<std::optional<std::string>> written = xml_attribute(**inner, "r");
            if (!written) {
                return pass_up(written);
            }
            std::size_t column = earlier.cells.size();
            if (*written) {
                const std::optional<CellReference> reference = cell_reference(**written);
                if (!reference || reference->row != row || reference->column < earlier.cells.size()) {
                    return row_refusal(sheet_form(), row, "the cell " + quoted_cell(**written) + " is out of place.");
                }
                column = reference->column;
            }
            if (column >= compare::max_columns) {
                return row_refusal(sheet_form(), row, "a cell lies beyond the list's columns.");
            }
            Result<std::string> text = cell(**inner, column);
            if (!text) {
                return pass_up(text);
            }
            earlier.cells.resize(column);
            earlier.cells.push_back(std::move(*text));
        }
        if (width == 0) {
            width = earlier.cells.size();
        } else if (earlier.cells.size() < width) {
            earlier.cells.resize(width);
        }
        return std::optional<EarlierRow>{std::move(earlier)};
    }
}

}  // namespace

Result<EarlierList> read_earlier_workbook(std::string_view bytes) {
    if (bytes.size() > compare::max_file_bytes) {
        return Error{"the file is too large to be a list of units."};
    }
    HeldBytes held;
    Result<std::string> sheet = units_sheet_part(bytes, held);
    if (!sheet) {
        return pass_up(sheet);
    }
    Result<std::vector<std::string>> strings = shared_strings(bytes, held);
    if (!strings) {
        return pass_up(strings);
    }
    SheetRows rows{XmlCursor{*sheet}, *strings, held};
    return read_earlier_rows([&rows] { return rows.next(); }, sheet_form());
}

}  // namespace korvo
