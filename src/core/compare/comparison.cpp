/*
 * Matches the devices found now against an earlier list and renders the result for the exports.
 * compare_with_earlier indexes the earlier units by identity, takes each device's match out of
 * play, and leaves the unmatched ones as missing. The other functions read that result by
 * position: units[i] belongs to now[i], so they need the same device list in the same order. The
 * CSV and the workbook column share change_text and missing_cells, and so give the same marks.
 */
#include "core/compare/comparison.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "base/common/mac.hpp"
#include "core/compare/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"

namespace korvo {

namespace {

// Who a unit is in both lists: its MAC, or the lowest address of a unit with none.
using UnitIdentity = std::variant<Mac, Ipv4>;

// A MAC and an address are different alternatives of the variant and never compare equal. A unit
// listed with a MAC on one side and without one on the other is therefore not matched: it shows
// once as new and once as missing. A unit with neither has no identity.
std::optional<UnitIdentity> unit_identity(const std::optional<Mac>& mac, const std::vector<Ipv4>& ips) {
    if (mac) {
        return *mac;
    }
    if (ips.empty()) {
        return std::nullopt;
    }
    return *std::min_element(ips.begin(), ips.end());
}

// The addresses ascending and once each: the earlier list holds them in the order its cell gave.
std::vector<Ipv4> address_set(std::vector<Ipv4> addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::vector<std::string> missing_cells(const EarlierUnit& unit, std::string_view separator) {
    // Columns not assigned below, such as the interface, stay empty. The mark is appended after
    // the last export column, where compared_rows puts it for found units too.
    std::vector<std::string> cells(csv::columns.size());
    cells[0] = unit.product;
    cells[1] = format_ipv4_list(unit.ips, separator);
    cells[2] = unit.mac ? format_mac(*unit.mac) : std::string();
    cells[csv::firmware_column] = unit.firmware;
    cells[csv::status_column] = unit.status;
    cells.emplace_back(compare::mark_missing);
    return cells;
}

}  // namespace

Comparison compare_with_earlier(const EarlierList& list, const std::vector<Device>& now) {
    const std::vector<EarlierUnit>& earlier = list.units;
    std::unordered_map<UnitIdentity, std::size_t> by_identity;
    by_identity.reserve(earlier.size());
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        if (const auto identity = unit_identity(earlier[i].mac, earlier[i].ips)) {
            // emplace keeps the first unit of an identity. A later duplicate is never looked up,
            // so it ends among the missing.
            by_identity.emplace(*identity, i);
        }
    }
    std::vector<bool> seen(earlier.size(), false);
    Comparison result;
    result.earlier_resaved = list.resaved;
    result.units.reserve(now.size());
    for (const Device& device : now) {
        const auto identity = unit_identity(device.mac, device.ips);
        const auto found = identity ? by_identity.find(*identity) : by_identity.end();
        // An earlier unit is matched once; a second device with the same identity counts as new.
        // Both branches push an entry, which keeps units in step with now.
        if (found == by_identity.end() || seen[found->second]) {
            result.units.push_back(UnitComparison{});
            continue;
        }
        seen[found->second] = true;
        const EarlierUnit& before = earlier[found->second];
        UnitComparison unit{UnitChange::Unchanged, std::nullopt, std::nullopt,
                            before.note.empty() ? std::nullopt : std::optional(before.note)};
        // An unknown firmware on either side is no change: a device that gave none this time,
        // against an earlier 3.1.2, stays unchanged.
        if (device.firmware && !before.firmware.empty() && *device.firmware != before.firmware) {
            unit.earlier_firmware = before.firmware;
        }
        if (!device.ips.empty() && !before.ips.empty() && address_set(device.ips) != address_set(before.ips)) {
            unit.earlier_ips = before.ips;
        }
        if (unit.earlier_firmware || unit.earlier_ips) {
            unit.change = UnitChange::Changed;
        }
        result.units.push_back(std::move(unit));
    }
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        if (!seen[i]) {
            result.missing.push_back(earlier[i]);
        }
    }
    return result;
}

ChangeCounts change_counts(const Comparison& comparison) {
    ChangeCounts counts{.missing = comparison.missing.size()};
    for (const UnitComparison& unit : comparison.units) {
        switch (unit.change) {
            case UnitChange::New: ++counts.added; break;
            case UnitChange::Changed: ++counts.changed; break;
            case UnitChange::Unchanged: ++counts.unchanged; break;
        }
    }
    return counts;
}

std::string change_text(const UnitComparison& unit, const Device& device) {
    switch (unit.change) {
        case UnitChange::New: return std::string(compare::mark_new);
        case UnitChange::Unchanged: return std::string(compare::mark_unchanged);
        case UnitChange::Changed: break;
    }
    std::string text;
    if (unit.earlier_firmware) {
        // compare_with_earlier sets earlier_firmware only for a device that has a firmware, so the
        // empty fallback does not show for its results.
        text += std::string(compare::mark_firmware) + " " + *unit.earlier_firmware + std::string(compare::arrow) +
                device.firmware.value_or("");
    }
    if (unit.earlier_ips) {
        text += (text.empty() ? "" : "; ") + std::string(compare::mark_address) + " " +
                format_ipv4_list(*unit.earlier_ips, " ") + std::string(compare::arrow) +
                format_ipv4_list(device.ips, " ");
    }
    return text;
}

std::vector<std::vector<std::string>> compared_rows(const std::vector<Device>& now, const Comparison& comparison) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(now.size() + comparison.missing.size());
    // Bounded by both lengths, so a comparison made for another list cannot be read past its end.
    for (std::size_t i = 0; i < now.size() && i < comparison.units.size(); ++i) {
        rows.push_back(export_cells(now[i]));
        rows.back().push_back(change_text(comparison.units[i], now[i]));
    }
    for (const EarlierUnit& unit : comparison.missing) {
        rows.push_back(missing_cells(unit, " "));
    }
    return rows;
}

ExtraColumn comparison_column(const std::vector<Device>& now, const Comparison& comparison) {
    ExtraColumn column{std::string(compare::change_column), {}, {}};
    for (std::size_t i = 0; i < now.size() && i < comparison.units.size(); ++i) {
        column.cells.push_back(change_text(comparison.units[i], now[i]));
    }
    for (const EarlierUnit& unit : comparison.missing) {
        // Unlike the cells of found units, these are whole rows: the export's columns, the mark,
        // then the note.
        column.rows.push_back(missing_cells(unit, "\n"));
        column.rows.back().push_back(unit.note);
    }
    return column;
}

std::string compared_csv_content(const std::vector<Device>& now, const Comparison& comparison) {
    std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
    header.emplace_back(compare::change_column);
    // The mark must be the first bytes of the file: read_earlier_csv takes a CSV without it as
    // saved again by a spreadsheet.
    std::string out(csv::byte_order_mark);
    out += csv_line(header);
    for (const std::vector<std::string>& row : compared_rows(now, comparison)) {
        out += csv_line(row);
    }
    return out;
}

ExportComparison export_comparison(const std::vector<Device>& now, const Comparison& comparison) {
    // Both members only capture references; the text or the column is built when one is called.
    return ExportComparison{
        .csv = [&now, &comparison] { return compared_csv_content(now, comparison); },
        .column = [&now, &comparison] { return comparison_column(now, comparison); },
    };
}

}  // namespace korvo
