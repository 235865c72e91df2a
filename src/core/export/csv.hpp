#pragma once
// The CSV file of the export: content for a spreadsheet, and the suggested file name.

#include <string>
#include <string_view>
#include <vector>

#include "core/session/device.hpp"

namespace korvo {

// The export's cells of one device, in the columns' order: product, addresses, MAC, interface (the
// unit's, as it reported it), firmware, status; absent values empty. A device's several addresses
// are joined by separator.
std::vector<std::string> export_cells(const Device& device, std::string_view separator = " ");

// The interface each address answered on, in the order of the addresses and joined by separator,
// "-" for an address without one; empty when no address has one.
std::string address_interfaces_cell(const Device& device, std::string_view separator);

// Byte-order mark, header line, one line per device; every line ends with CR LF.
std::string csv_content(const std::vector<Device>& devices);

// One line: each cell guarded and quoted, separated by commas, ended by CR LF.
std::string csv_line(const std::vector<std::string>& cells);

// Formula guard, then quoting.
std::string csv_escape(std::string_view value);

// Whether the formula guard, an apostrophe, goes before value: when a spreadsheet would run it as a
// formula, and when it is such a text behind apostrophes of its own ("'=1"), so that reading a cell
// back takes off exactly the one apostrophe the export added.
bool needs_formula_guard(std::string_view value);

// Keeps ASCII letters, digits, space, dot, underscore and hyphen; falls back to the default name
// unless the result ends in ".csv".
std::string suggested_file_name(std::string_view file_name);

}  // namespace korvo
