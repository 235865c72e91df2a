#pragma once
// One found unit, as kept in the device table and sent to the page.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/product.hpp"
#include "base/common/result.hpp"

namespace korvo {

enum class FindSource { Discovery, Sweep };

struct Device {
    std::string key;  // MAC in normal form, or "ip:" and the address
    std::optional<std::string> mac;
    std::vector<std::string> ips;  // ascending numeric order, no duplicates
    std::optional<std::string> interface;
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    bool by_discovery = false;
    bool by_sweep = false;
    bool operator==(const Device&) const = default;
};

// Keys in the order key, mac, ips, interface, product, firmware, status, starting, byDiscovery,
// bySweep; absent members as null.
nlohmann::ordered_json to_json(const Device& device);

// Reads a Device from the JSON text of one object, in any key order: unknown keys are ignored, a key
// given twice is an error, mac/interface/firmware/status may be absent or null, the rest required.
Result<Device> device_from_json(const nlohmann::json& value);

// Reads an array of Devices from raw JSON text, detecting duplicate keys in every object.
Result<std::vector<Device>> devices_from_json_text(std::string_view text);

}  // namespace korvo
