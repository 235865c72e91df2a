#pragma once
// The compare_list command: the page's units marked against a list saved earlier, and the same
// comparison for an export made while it is active.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/compare/comparison.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Reads the earlier list (CSV or workbook) and compares the devices with it; a refusal is the
// sentence for the user, "Cannot compare with this file: line 3: ...".
Result<Comparison> compare_with_file(const std::vector<Device>& devices, std::string_view earlier);

// The comparison as to_json gives it.
Result<nlohmann::ordered_json> compare_list(const std::vector<Device>& devices, std::string_view earlier);

}  // namespace korvo
