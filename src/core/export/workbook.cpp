#include "core/export/workbook.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include <xlsxwriter.h>

#include "base/common/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "platform/path_text.hpp"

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

// The first failure of the library's calls, kept so that the rest can run on without checks.
struct Writing {
    lxw_error error = LXW_NO_ERROR;
    void check(lxw_error result) {
        if (error == LXW_NO_ERROR) {
            error = result;
        }
    }
};

void write_text(Writing& writing, lxw_worksheet* sheet, std::size_t row, std::size_t column, std::string_view text,
                lxw_format* format) {
    const std::string value(text);
    writing.check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                         value.c_str(), format));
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
                 const ExtraColumn* extra) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, std::string(workbook::units_sheet).c_str());
    std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
    if (extra != nullptr) {
        header.push_back(extra->heading);
    }
    std::vector<double> widths(header.size(), 0);
    std::size_t row = 0;
    const auto write_row = [&](const std::vector<std::string>& cells, lxw_format* format) {
        for (std::size_t column = 0; column < cells.size() && column < widths.size(); ++column) {
            write_text(writing, sheet, row, column, cells[column], format);
            widths[column] = std::max(widths[column], longest_line(cells[column]));
        }
        ++row;
    };
    write_row(header, formats.heading);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::vector<std::string> cells = export_cells(devices[i], "\n");
        if (extra != nullptr) {
            cells.push_back(i < extra->cells.size() ? extra->cells[i] : std::string());
        }
        write_row(cells, needs_attention(devices[i]) ? formats.attention : formats.text);
    }
    if (extra != nullptr) {
        for (const std::vector<std::string>& cells : extra->rows) {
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

std::string range_text(const std::optional<IpRange>& range) {
    if (!range) {
        return "None: auto-discovery only";
    }
    return format_ipv4(range->first) + " - " + format_ipv4(range->last) + " (" + std::to_string(range->count) +
           (range->count == 1 ? " address)" : " addresses)");
}

std::string moment_text(const std::optional<std::chrono::system_clock::time_point>& moment) {
    return moment ? local_time_text(*moment) : std::string(not_known);
}

// The units counted by the text of one column, in the order of that text; an empty cell counts as
// not known.
std::map<std::string, std::size_t> counts_by(const std::vector<Device>& devices, std::size_t column) {
    std::map<std::string, std::size_t> counts;
    for (const Device& device : devices) {
        const std::string cell = export_cells(device)[column];
        ++counts[cell.empty() ? std::string(not_known) : cell];
    }
    return counts;
}

void write_scan(Writing& writing, lxw_workbook* book, const Formats& formats, const std::vector<Device>& devices,
                const ScanRecord& record) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, std::string(workbook::scan_sheet).c_str());
    writing.check(worksheet_set_column(sheet, 0, 0, scan_label_width, nullptr));
    writing.check(worksheet_set_column(sheet, 1, 1, scan_value_width, nullptr));
    const std::pair<std::string_view, std::string> facts[] = {
        {"Started", moment_text(record.started)},
        {"Ended", moment_text(record.ended)},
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
    const std::pair<std::string_view, std::size_t> groups[] = {
        {"Model", 0}, {csv::columns[csv::firmware_column], csv::firmware_column}, {"Status", csv::status_column}};
    for (const auto& [heading, column] : groups) {
        ++row;  // a blank row before each group
        write_text(writing, sheet, row, 0, heading, formats.heading);
        write_text(writing, sheet, row++, 1, units_heading, formats.heading);
        for (const auto& [text, count] : counts_by(devices, column)) {
            write_text(writing, sheet, row, 0, text, formats.text);
            writing.check(
                worksheet_write_number(sheet, static_cast<lxw_row_t>(row++), 1, static_cast<double>(count), nullptr));
        }
    }
}

// A name for the library's output in the temporary folder that no other export uses at once.
std::filesystem::path temporary_workbook_path() {
    std::random_device random;
    std::ostringstream name;
    name << product::package << '-' << std::hex << random() << random() << '.' << workbook::extension;
    return std::filesystem::temp_directory_path() / name.str();
}

}  // namespace

Result<std::string> workbook_content(const std::vector<Device>& devices, const ScanRecord& record,
                                     const ExtraColumn* extra) {
    // The library writes only to a named file; it is read back so that the export is saved to the
    // chosen path as the CSV is, with the same checks and messages.
    std::error_code no_temp;
    const std::filesystem::path temporary = temporary_workbook_path();
    lxw_workbook* book = workbook_new(path_text(temporary).c_str());
    if (book == nullptr) {
        return Error{"Could not make the workbook: out of memory"};
    }
    Writing writing;
    const Formats formats = make_formats(book);
    write_units(writing, book, formats, devices, extra);
    write_scan(writing, book, formats, devices, record);
    writing.check(workbook_close(book));
    std::ifstream file(temporary, std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    file.close();
    std::filesystem::remove(temporary, no_temp);
    if (writing.error != LXW_NO_ERROR) {
        return Error{std::string("Could not make the workbook: ") + lxw_strerror(writing.error)};
    }
    return content;
}

}  // namespace korvo
