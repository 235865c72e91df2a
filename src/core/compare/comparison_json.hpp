#pragma once
// A comparison as JSON, for the page and for the CLI's JSON lines.

#include <vector>

#include <nlohmann/json.hpp>

#include "core/compare/comparison.hpp"
#include "core/session/device.hpp"

namespace korvo {

// {"units": [{"key", "change": "new" | "changed" | "unchanged", "earlierFirmware", "earlierIps",
// "mark", "note"}], one per device found now in the same order, the earlier values null unless they
// changed, the mark as change_text gives it and the note the earlier unit had, or null; "missing":
// [{"product", "ips", "mac", "firmware", "status", "note"}] in the earlier list's order, the note
// null when the unit had none; "counts": {"new", "changed", "unchanged", "missing"}; "earlierNote":
// null, or the sentence to show beside the comparison about the earlier file, that a spreadsheet
// saved it again}. A named function, not a to_json hook: the comparison means nothing without the
// devices it was made for.
nlohmann::ordered_json comparison_json(const Comparison& comparison, const std::vector<Device>& now);

}  // namespace korvo
