#pragma once
// What changed on a site since an earlier list: each unit found now, marked against the earlier
// one, and the earlier units not found now.

#include <optional>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "core/compare/earlier_list.hpp"
#include "core/export/export_content.hpp"
#include "core/export/workbook.hpp"
#include "core/session/device.hpp"

namespace korvo {

enum class UnitChange { New, Changed, Unchanged };

struct UnitComparison {
    UnitChange change = UnitChange::New;
    std::optional<std::string> earlier_firmware;   // set when the firmware changed
    std::optional<std::vector<Ipv4>> earlier_ips;  // set when the addresses changed
    std::optional<std::string> note;               // the earlier unit's note, when it had one
    bool operator==(const UnitComparison&) const = default;
};

struct Comparison {
    std::vector<UnitComparison> units;  // one per device found now, in the same order
    std::vector<EarlierUnit> missing;   // in the earlier list's order
    bool earlier_resaved = false;       // the earlier list is a CSV a spreadsheet saved again
    bool operator==(const Comparison&) const = default;
};

// How many units of each mark a comparison gives.
struct ChangeCounts {
    std::size_t added = 0;
    std::size_t changed = 0;
    std::size_t unchanged = 0;
    std::size_t missing = 0;
    bool operator==(const ChangeCounts&) const = default;
};
ChangeCounts change_counts(const Comparison& comparison);

// A unit is the same unit when its MAC address matches; a unit without a MAC is matched by its
// lowest address against earlier units without one. The addresses changed when the two lists do
// not hold the same addresses, in whatever order. A firmware or an address list not known on one
// side is not a change. The earlier unit's note goes to the unit found now.
Comparison compare_with_earlier(const EarlierList& earlier, const std::vector<Device>& now);

// The mark of one unit for the list and the export's column: "New", "Unchanged",
// "Firmware 3.1.2 → 3.1.4", "Address 10.0.0.4 → 10.0.0.5", or both joined by "; ".
std::string change_text(const UnitComparison& unit, const Device& device);

// The export's cells of each unit found now with its mark after them, then those of each missing
// unit (no interface, the earlier firmware and status) marked "Missing".
std::vector<std::vector<std::string>> compared_rows(const std::vector<Device>& now, const Comparison& comparison);

// The comparison as the workbook's column after the export's: "Change", each device's mark, and the
// missing units' rows with their addresses one per line, each with its note after its mark.
ExtraColumn comparison_column(const std::vector<Device>& now, const Comparison& comparison);

// The export's CSV with the comparison's column: the export's header and "Change", then
// compared_rows.
std::string compared_csv_content(const std::vector<Device>& now, const Comparison& comparison);

// The comparison as an export carries it; refers to now and comparison, which must outlive it.
ExportComparison export_comparison(const std::vector<Device>& now, const Comparison& comparison);

}  // namespace korvo
