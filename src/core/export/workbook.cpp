#include "core/export/workbook.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <utility>

#include <xlsxwriter.h>

#include "base/common/constants.hpp"
#include "base/common/text.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "core/export/version_order.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/write_file.hpp"

namespace korvo {
namespace {

// Column widths, in characters of the default font: room for the longest line of a column, within
// these bounds.
constexpr double min_column_width = 8;
constexpr double max_column_width = 60;
constexpr double width_margin = 2;
constexpr double scan_label_width = 12;
constexpr double scan_value_width = 44;
// The fill of a unit that needs a technician's look, the amber the window marks a fault with.
constexpr lxw_color_t attention_fill = 0xFFE699;
// Excel's number format 49, "@": the cell is text, also when someone types into it later.
constexpr std::uint8_t text_format = 49;
constexpr std::string_view not_known = "Not known";
constexpr std::string_view still_listening = "Still listening";  // exported before the scan's end
constexpr std::string_view units_heading = "Units";

// The status a unit reports when all is well.
constexpr std::string_view status_ok = "OK";

bool needs_attention(const Device& device) {
    return device.unreachable || device.starting || (device.status && *device.status != status_ok);
}

// Characters of the longest line: UTF-8 lead bytes, not continuation bytes.
double longest_line(std::string_view text) {
    std::size_t longest = 0;
    std::size_t current = 0;
    for (const char c : text) {
        if (c == '\n') {
            current = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            longest = std::max(longest, ++current);
        }
    }
    return static_cast<double>(longest);
}

// The most characters a cell holds, as the file keeps them (escapes included).
constexpr std::size_t max_cell_characters = 32767;

// The first failure of the library's calls, kept so that the rest can run on without checks, and
// the sentence of a text the file cannot hold.
struct Writing {
    lxw_error error = LXW_NO_ERROR;
    std::optional<std::string> refusal;
    void check(lxw_error result) {
        if (error == LXW_NO_ERROR) {
            error = result;
        }
    }
};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether text at at reads as the file's escape of one character, "_x000D_".
bool escape_at(std::string_view text, std::size_t at) {
    constexpr std::size_t escape_length = 7;
    return text.size() - at >= escape_length && text[at] == '_' && text[at + 1] == 'x' &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       text.begin() + static_cast<std::ptrdiff_t>(at + 6), is_hex_digit) &&
           text[at + 6] == '_';
}

// A text as the file holds it: a control character (a NUL too, which the library's C strings
// would cut at) as its escape "_xHHHH_", line feeds and tabs kept, and the underscore of a text
// that already reads as such an escape escaped itself ("_x005F_"), so that every reader gives back
// the text as it was.
std::string file_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\n' && c != '\t') || escape_at(text, at)) {
            constexpr std::string_view hex = "0123456789ABCDEF";
            out += "_x00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void put_text(Writing& writing, lxw_worksheet* sheet, std::size_t row, std::size_t column, const std::string& text,
              lxw_format* format) {
    writing.check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                         text.c_str(), format));
}

void write_text(Writing& writing, lxw_worksheet* sheet, std::size_t row, std::size_t column, std::string_view text,
                lxw_format* format) {
    put_text(writing, sheet, row, column, file_text(text), format);
}

// The unit of a row of the export's cells, for a refusal: its MAC, else its first address.
std::string unit_named(const std::vector<std::string>& cells, std::size_t row) {
    constexpr std::size_t ips_column = 1;
    constexpr std::size_t mac_column = 2;
    if (!cells[mac_column].empty()) {
        return "the unit " + cells[mac_column];
    }
    if (!cells[ips_column].empty()) {
        return "the unit at " + cells[ips_column].substr(0, cells[ips_column].find('\n'));
    }
    return "the unit in row " + std::to_string(row + 1);
}

struct Formats {
    lxw_format* heading;
    lxw_format* text;
    lxw_format* attention;
};

Formats make_formats(lxw_workbook* book) {
    Formats formats{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book)};
    format_set_bold(formats.heading);
    for (lxw_format* cell : {formats.heading, formats.text, formats.attention}) {
        format_set_num_format_index(cell, text_format);
        format_set_align(cell, LXW_ALIGN_VERTICAL_TOP);
    }
    for (lxw_format* cell : {formats.text, formats.attention}) {
        format_set_text_wrap(cell);
    }
    format_set_bg_color(formats.attention, attention_fill);
    return formats;
}

void write_units(Writing& writing, lxw_workbook* book, const Formats& formats, const std::vector<Device>& devices,
                 const ExtraColumn* extra, const std::vector<std::string>& notes) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, std::string(workbook::units_sheet).c_str());
    std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
    header.emplace_back(workbook::address_interfaces_column);
    if (extra != nullptr) {
        header.push_back(extra->heading);
    }
    header.emplace_back(workbook::notes_column);
    std::vector<double> widths(header.size(), 0);
    std::size_t row = 0;
    const auto write_row = [&](const std::vector<std::string>& cells, lxw_format* format) {
        for (std::size_t column = 0; column < cells.size() && column < widths.size() && !writing.refusal; ++column) {
            const std::string text = file_text(cells[column]);
            if (utf8_characters(text) > max_cell_characters) {
                writing.refusal = "The workbook cannot hold the " + header[column] + " of " + unit_named(cells, row) +
                                  ": it has " + std::to_string(utf8_characters(text)) +
                                  " characters, and a cell holds " + std::to_string(max_cell_characters) + ".";
                return;
            }
            put_text(writing, sheet, row, column, text, format);
            widths[column] = std::max(widths[column], longest_line(cells[column]));
        }
        ++row;
    };
    write_row(header, formats.heading);
    for (std::size_t i = 0; i < devices.size() && !writing.refusal; ++i) {
        std::vector<std::string> cells = export_cells(devices[i], "\n");
        cells.push_back(address_interfaces_cell(devices[i], "\n"));
        if (extra != nullptr) {
            cells.push_back(i < extra->cells.size() ? extra->cells[i] : std::string());
        }
        cells.push_back(i < notes.size() ? notes[i] : std::string());
        write_row(cells, needs_attention(devices[i]) ? formats.attention : formats.text);
    }
    if (extra != nullptr) {
        for (std::vector<std::string> cells : extra->rows) {
            // The extra column's rows know the export's columns only: no interface per address.
            cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), csv::columns.size())),
                         std::string());
            write_row(cells, formats.attention);
        }
    }
    for (std::size_t column = 0; column < widths.size(); ++column) {
        const double width = std::clamp(widths[column] + width_margin, min_column_width, max_column_width);
        const auto at = static_cast<lxw_col_t>(column);
        writing.check(worksheet_set_column(sheet, at, at, width, formats.text));
    }
    worksheet_freeze_panes(sheet, 1, 0);
    writing.check(
        worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(header.size() - 1)));
}

std::string adapter_text(const std::optional<ScanAdapter>& adapter) {
    if (!adapter) {
        return std::string(not_known);
    }
    return adapter->name + " (" + format_ipv4(adapter->ip) + "/" + std::to_string(adapter->prefix) + ")";
}

// One part as its bounds, several as their texts; then the addresses in all.
std::string range_text(const std::optional<RangePlan>& range) {
    if (!range) {
        return "None: auto-discovery only";
    }
    const IpRange bounds = plan_bounds(*range);
    const std::string parts = range->parts.size() > 1 ? join(range->parts, ", ")
                                                      : format_ipv4(bounds.first) + " - " + format_ipv4(bounds.last);
    return parts + " (" + std::to_string(range->count) + (range->count == 1 ? " address)" : " addresses)");
}

std::string moment_text(const std::optional<std::chrono::system_clock::time_point>& moment) {
    return moment ? local_time_text(*moment) : std::string(not_known);
}

// A scan that started and has no end was exported while it went on: while it listened, as a rule.
std::string ended_text(const ScanRecord& record) {
    return !record.ended && record.started ? std::string(still_listening) : moment_text(record.ended);
}

using TextOrder = bool (*)(std::string_view a, std::string_view b);

bool by_text(std::string_view a, std::string_view b) {
    return a < b;
}

bool by_version(std::string_view a, std::string_view b) {
    return VersionLess{}(a, b);
}

// The units counted by the text of one column, in the given order of that text; units with an
// empty cell counted last, as not known.
std::vector<std::pair<std::string, std::size_t>> counts_by(const std::vector<Device>& devices, std::size_t column,
                                                           TextOrder order) {
    std::map<std::string, std::size_t> counts;
    std::size_t unknown = 0;
    for (const Device& device : devices) {
        const std::string cell = export_cells(device)[column];
        ++(cell.empty() ? unknown : counts[cell]);
    }
    std::vector<std::pair<std::string, std::size_t>> ordered(counts.begin(), counts.end());
    std::sort(ordered.begin(), ordered.end(),
              [order](const auto& a, const auto& b) { return order(a.first, b.first); });
    if (unknown > 0) {
        ordered.emplace_back(not_known, unknown);
    }
    return ordered;
}

void write_scan(Writing& writing, lxw_workbook* book, const Formats& formats, const std::vector<Device>& devices,
                const ScanRecord& record) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, std::string(workbook::scan_sheet).c_str());
    writing.check(worksheet_set_column(sheet, 0, 0, scan_label_width, nullptr));
    writing.check(worksheet_set_column(sheet, 1, 1, scan_value_width, nullptr));
    const std::pair<std::string_view, std::string> facts[] = {
        {"Started", moment_text(record.started)},
        {"Ended", ended_text(record)},
        {"Adapter", adapter_text(record.adapter)},
        {"Network", record.adapter ? network_text(*record.adapter) : std::string(not_known)},
        {"Range", range_text(record.range)},
        {"Scanner", std::string(product::name) + " " + std::string(product::version)},
    };
    std::size_t row = 0;
    for (const auto& [label, value] : facts) {
        write_text(writing, sheet, row, 0, label, formats.heading);
        write_text(writing, sheet, row++, 1, value, formats.text);
    }
    write_text(writing, sheet, row, 0, units_heading, formats.heading);
    writing.check(
        worksheet_write_number(sheet, static_cast<lxw_row_t>(row++), 1, static_cast<double>(devices.size()), nullptr));
    const struct {
        std::string_view heading;
        std::size_t column;
        TextOrder order;
    } groups[] = {{"Model", 0, by_text},
                  {csv::columns[csv::firmware_column], csv::firmware_column, by_version},
                  {"Status", csv::status_column, by_text}};
    for (const auto& [heading, column, order] : groups) {
        ++row;  // a blank row before each group
        write_text(writing, sheet, row, 0, heading, formats.heading);
        write_text(writing, sheet, row++, 1, units_heading, formats.heading);
        for (const auto& [text, count] : counts_by(devices, column, order)) {
            write_text(writing, sheet, row, 0, text, formats.text);
            writing.check(
                worksheet_write_number(sheet, static_cast<lxw_row_t>(row++), 1, static_cast<double>(count), nullptr));
        }
    }
}

// Where the library's own files go for a moment: the folder of the file the workbook is for, so
// that an export needs no temporary folder, or the system's temporary folder when there is none.
Result<std::filesystem::path> scratch_folder(const std::filesystem::path& target) {
    if (!target.empty()) {
        const std::filesystem::path folder = target.parent_path();
        return folder.empty() ? std::filesystem::path(".") : folder;
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return Error{"Could not make the workbook: " + os_error_text(error)};
    }
    return folder;
}

// A name for the library's output that no other export uses at once, hidden where a dot hides.
std::filesystem::path scratch_file(const std::filesystem::path& folder) {
    std::random_device random;
    std::ostringstream name;
    name << '.' << product::package << '-' << std::hex << random() << random() << '.' << workbook::extension;
    return folder / name.str();
}

// The file made whole, then read back; the scratch file is gone afterwards either way.
Result<std::string> made_and_read(lxw_workbook* book, Writing& writing, const std::filesystem::path& scratch) {
    writing.check(workbook_close(book));
    std::ifstream file(scratch, std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bool read = !file.bad();
    file.close();
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    if (writing.refusal) {
        return Error{*writing.refusal};
    }
    if (writing.error != LXW_NO_ERROR) {
        return Error{std::string("Could not make the workbook: ") + lxw_strerror(writing.error)};
    }
    if (!read) {
        return Error{"Could not make the workbook: its file could not be read back"};
    }
    return content;
}

}  // namespace

Result<std::string> workbook_content(const std::vector<Device>& devices, const ScanRecord& record,
                                     const ExtraColumn* extra, const std::filesystem::path& target,
                                     const std::vector<std::string>& notes) {
    // The library writes only to a named file; it is read back so that the export is saved to the
    // chosen path as the CSV is, with the same checks and messages.
    const std::filesystem::path folder = TRY(scratch_folder(target));
    const std::filesystem::path scratch = scratch_file(folder);
    if (const std::error_code error = write_whole_file(scratch, {})) {
        return Error{(target.empty() ? "Could not make the workbook: " : "Could not save " + path_text(target) + ": ") +
                     os_error_text(error)};
    }
    const std::string folder_text = path_text(folder);
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(folder_text.c_str());  // the library does not change it
    lxw_workbook* book = workbook_new_opt(path_text(scratch).c_str(), &options);
    if (book == nullptr) {
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        return Error{"Could not make the workbook: out of memory"};
    }
    Writing writing;
    const Formats formats = make_formats(book);
    write_units(writing, book, formats, devices, extra, notes);
    if (!writing.refusal) {
        write_scan(writing, book, formats, devices, record);
    }
    return made_and_read(book, writing, scratch);
}

}  // namespace korvo
