#pragma once
// A scan's summary, the answer to start_scan: {"found", "starting", "unreachable", "scanned", "total",
// "elapsedMs", "cancelled", "searched", "searchErrors", "listening"}, in that order.

#include <nlohmann/json_fwd.hpp>

#include "core/scan/scan_summary.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const ScanSummary& summary);

}  // namespace korvo
