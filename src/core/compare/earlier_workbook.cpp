#include "core/compare/earlier_workbook.hpp"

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
// The export writes its columns, each address's interface and a comparison's marks; a cell further
// right is not its.
constexpr std::size_t max_columns = csv::columns.size() + 2;
constexpr std::size_t letters = 26;
constexpr unsigned first_printable = 0x20;

// "sheet Units, row 3: reason"
const std::string sheet_place = "sheet " + std::string(workbook::units_sheet) + ", row";

RowForm sheet_form() {
    return RowForm{sheet_place, false};
}

Error sheet_refusal(std::string_view reason) {
    return Error{"sheet " + std::string(workbook::units_sheet) + ": " + std::string(reason)};
}

Result<std::string> required_part(std::string_view archive, std::string_view name) {
    Result<ZipEntry> entry = zip_entry(archive, name);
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
Result<std::string> units_sheet_part(std::string_view archive) {
    Result<std::string> book = required_part(archive, workbook_part);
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
    Result<std::string> relations = required_part(archive, relations_part);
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
    return required_part(archive, path.starts_with('/') ? path.substr(1) : std::string(parts_folder) + path);
}

// Text as a cell holds it: XML's escapes, then the workbook's own "_xHHHH_" for a control
// character XML cannot carry. The writer escapes nothing else so, so "_x0041_" stays as written.
Result<std::string> cell_text(std::string_view escaped) {
    Result<std::string> text = xml_unescaped(escaped);
    if (!text || text->find("_x") == std::string::npos) {
        return text;
    }
    std::string out;
    for (std::size_t at = 0; at < text->size();) {
        unsigned value = 0;
        const char* digits = text->data() + at + 2;
        if (text->compare(at, 2, "_x") == 0 && at + 7 <= text->size() && (*text)[at + 6] == '_' &&
            std::from_chars(digits, digits + 4, value, 16).ptr == digits + 4 && value < first_printable) {
            out += static_cast<char>(value);
            at += 7;
        } else {
            out += (*text)[at++];
        }
    }
    return out;
}

// The text of each <t> of the element the cursor is in, until its closing tag: of a shared
// string's <si> or a cell's <is>; a phonetic run (<rPh>) is not part of the text.
Result<std::string> rich_text(XmlCursor& in, std::string_view element) {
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

Result<std::vector<std::string>> shared_strings(std::string_view archive) {
    Result<ZipEntry> entry = zip_entry(archive, shared_strings_part);
    if (!entry) {
        return pass_up(entry);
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
            return strings;
        }
        if ((*tag)->name == "si" && (*tag)->empty) {
            strings.emplace_back();
        } else if ((*tag)->name == "si" && !(*tag)->closing) {
            Result<std::string> text = rich_text(in, "si");
            if (!text) {
                return pass_up(text);
            }
            strings.push_back(std::move(*text));
        }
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
            Result<std::string> text = rich_text(in, "is");
            if (!text) {
                return text;
            }
            value = std::move(*text);
        }
    }
    if (!value) {
        return std::string();
    }
    if (kind == "inlineStr") {
        return std::move(*value);
    }
    if (kind == "str") {
        return cell_text(*value);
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
                    return row_refusal(sheet_form(), row, "the cell \"" + **written + "\" is out of place.");
                }
                column = reference->column;
            }
            if (column >= max_columns) {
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

Result<std::vector<EarlierUnit>> read_earlier_workbook(std::string_view bytes) {
    if (bytes.size() > compare::max_file_bytes) {
        return Error{"the file is too large to be a list of units."};
    }
    Result<std::string> sheet = units_sheet_part(bytes);
    if (!sheet) {
        return pass_up(sheet);
    }
    Result<std::vector<std::string>> strings = shared_strings(bytes);
    if (!strings) {
        return pass_up(strings);
    }
    SheetRows rows{XmlCursor{*sheet}, *strings};
    return read_earlier_rows([&rows] { return rows.next(); }, sheet_form());
}

}  // namespace korvo
