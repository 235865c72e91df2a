/*
 * Writes a scan's summary as one JSON object, whose keys come out in the order they are assigned
 * here.
 */
#include "core/commands/scan_summary_json.hpp"

#include <nlohmann/json.hpp>

namespace korvo {

void to_json(nlohmann::ordered_json& out, const ScanSummary& summary) {
    out = nlohmann::ordered_json::object();
    out["found"] = summary.found;
    out["starting"] = summary.starting;
    out["scanned"] = summary.scanned;
    out["total"] = summary.total;
    out["elapsedMs"] = summary.elapsed_ms;
    out["cancelled"] = summary.cancelled;
    out["searched"] = summary.searched;
    out["searchErrors"] = summary.search_errors;
    out["listening"] = summary.listening;
    out["unreachable"] = summary.unreachable;
    // Starts as an array, so that no outside networks gives [] and not null.
    out["outsideRange"] = nlohmann::ordered_json::array();
    for (const OutsideRange& outside : summary.outside_range) {
        // Each inner pair begins with a string key, so the braces build an object.
        out["outsideRange"].push_back({{"network", format_network(outside.network)}, {"units", outside.units}});
    }
    out["notChecked"] = summary.not_checked;
}

}  // namespace korvo
