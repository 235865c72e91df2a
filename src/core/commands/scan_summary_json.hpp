#pragma once
// A scan's summary, the answer to start_scan: {"found", "starting", "scanned", "total", "elapsedMs",
// "cancelled", "searched", "searchErrors", "listening", "unreachable", "outsideRange"}, in that
// order; outsideRange as [{"network": "172.16.4.0/23", "units": 290}, ...].

#include <nlohmann/json_fwd.hpp>

#include "core/scan/scan_summary.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const ScanSummary& summary);

}  // namespace korvo
