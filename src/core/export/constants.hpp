#pragma once
// The CSV file's form: byte-order mark, header, line ends, default name.

#include <array>
#include <cstddef>
#include <string_view>

namespace korvo {

namespace csv {
inline constexpr std::string_view default_file_name = "Korvo 37 units.csv";
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";  // lets spreadsheets read the file as UTF-8
inline constexpr std::string_view line_end = "\r\n";
// The export's columns in order: the CSV's header line, the workbook's header row and the CLI's table
// name them so, and export_cells fills them so.
inline constexpr std::array<std::string_view, 6> columns = {"Product",   "IP Address", "MAC Address",
                                                            "Interface", "Firmware",   "Status"};
inline constexpr std::size_t firmware_column = 4;
inline constexpr std::size_t status_column = 5;
inline constexpr std::string_view unknown_product = "Korvo 37";  // the Product column for a model not determined
inline constexpr std::string_view starting_status = "Starting up";
inline constexpr std::string_view unreachable_status = "Not reachable from this computer";
// A spreadsheet runs a cell starting with one of these as a formula; the export puts an apostrophe
// before such a cell, and reading a list back takes it off.
inline constexpr std::string_view formula_starts = "=+-@\t\r";
inline constexpr std::string_view no_interface = "-";  // an address with no interface, beside others that have one
}  // namespace csv

}  // namespace korvo
