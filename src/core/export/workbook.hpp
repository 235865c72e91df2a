#pragma once
// The workbook of the export (.xlsx): the units as text that a spreadsheet keeps exactly as read,
// and a second sheet that records the scan.

#include <filesystem>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "core/export/scan_record.hpp"
#include "core/session/device.hpp"

namespace korvo {

namespace workbook {
inline constexpr std::string_view extension = "xlsx";
inline constexpr std::string_view units_sheet = "Units";
inline constexpr std::string_view scan_sheet = "Scan";
// The Units sheet's column after the export's: the interface each address answered on.
inline constexpr std::string_view address_interfaces_column = "Interface per address";
// The Units sheet's last column: a technician's note on each unit, carried from visit to visit.
inline constexpr std::string_view notes_column = "Notes";
}  // namespace workbook

// A column after the export's, such as a comparison's marks: its heading, one cell per device, and
// whole rows of their own after the devices' (the export's cells, this column's, then the row's
// note), filled as needing attention.
struct ExtraColumn {
    std::string heading;
    std::vector<std::string> cells;
    std::vector<std::vector<std::string>> rows;
};

// Sheet "Units": the CSV's columns, then each address's interface, the extra column when given and
// last each unit's note (notes in the devices' order; empty cells where none is given), every cell
// a text cell kept whole; a device's addresses and their interfaces one per line; the header row frozen, with an
// autofilter; widths that fit the longest line; rows of units that need attention filled amber.
// Sheet "Scan": start and end, adapter and network, range, the scanner's version, and the units
// counted by model, firmware (in version order) and status.
// The library's own files are made beside target, the file the workbook is for, so that no
// temporary folder is needed; in the system's temporary folder when no target is given.
// Answers the file's bytes, or why they could not be made: a text longer than a cell holds is
// refused naming its unit and column.
Result<std::string> workbook_content(const std::vector<Device>& devices, const ScanRecord& record,
                                     const ExtraColumn* extra = nullptr, const std::filesystem::path& target = {},
                                     const std::vector<std::string>& notes = {});

}  // namespace korvo
