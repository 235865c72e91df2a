#pragma once
// A found unit in JSON: written for the page and the CLI, read back from the page's device lists.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/common/result.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Keys in the order key, mac, ips, interface, product, firmware, status, starting, byDiscovery,
// bySweep, interfaces, unreachable, network, httpError, server, answeringSlowly; absent members as
// null.
void to_json(nlohmann::ordered_json& out, const Device& device);

// Reads a Device from one JSON object, in any key order: unknown keys are ignored,
// mac/interface/firmware/status/network/httpError/server may be absent or null, interfaces,
// unreachable and answeringSlowly may be absent (every interface unknown, reachable, not slow), the
// rest required; interfaces, when given, has one
// string or null per address. A key given twice is seen only in the text (first_repeated_key).
Result<Device> device_from_json(const nlohmann::json& value);

// Reads each element of a JSON array as a Device; the first refusal is the answer.
Result<std::vector<Device>> devices_from_json(const nlohmann::json& array);

// Reads an array of Devices from raw JSON text, refusing a key given twice in any device.
Result<std::vector<Device>> devices_from_json_text(std::string_view text);

}  // namespace korvo
