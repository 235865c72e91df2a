/*
 * Writes a scan summary as JSON, with the keys in the order they are assigned here. A member added
 * to ScanSummary reaches the JSON only through a line here.
 */
#include "core/scan/start_scan.hpp"

namespace korvo {

nlohmann::ordered_json to_json(const ScanSummary& summary) {
    nlohmann::ordered_json json;
    json["found"] = summary.found;
    json["starting"] = summary.starting;
    json["unreachable"] = summary.unreachable;
    json["scanned"] = summary.scanned;
    json["total"] = summary.total;
    json["elapsedMs"] = summary.elapsed_ms;
    json["cancelled"] = summary.cancelled;
    json["searched"] = summary.searched;
    json["searchErrors"] = summary.search_errors;
    json["listening"] = summary.listening;
    return json;
}

}  // namespace korvo
