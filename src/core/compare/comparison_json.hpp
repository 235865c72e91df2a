#pragma once
// A comparison as JSON, for the page and for the CLI's JSON lines.

#include <vector>

#include <nlohmann/json.hpp>

#include "core/compare/comparison.hpp"
#include "core/session/device.hpp"

namespace korvo {

// {"units": [{"key", "change": "new" | "changed" | "unchanged", "earlierFirmware", "earlierIps",
// "mark"}], one per device found now in the same order, the earlier values null unless they
// changed and the mark as change_text gives it; "missing": [{"product", "ips", "mac", "firmware",
// "status"}] in the earlier list's order; "counts": {"new", "changed", "unchanged", "missing"};
// "earlierNote": null, or the sentence to show beside the comparison about the earlier file, that a
// spreadsheet saved it again}.
nlohmann::ordered_json to_json(const Comparison& comparison, const std::vector<Device>& now);

}  // namespace korvo
