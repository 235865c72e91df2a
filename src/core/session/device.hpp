#pragma once
// One found unit, as kept in the device table and sent to the page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "base/common/mac.hpp"
#include "base/common/product.hpp"
#include "base/common/result.hpp"

namespace korvo {

enum class FindSource { Discovery, Sweep };

struct Device {
    std::string key;  // MAC in normal form, or "ip:" and the address
    std::optional<Mac> mac;
    std::vector<Ipv4> ips;                 // ascending, no duplicates
    std::optional<std::string> interface;  // of the lowest address that has one
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    bool by_discovery = false;
    bool by_sweep = false;
    // The unit's own interface that answered at each address of ips, in the same order.
    std::vector<std::optional<std::string>> interfaces;
    // Heard by discovery but out of this computer's reach; never starting at the same time.
    bool unreachable = false;
    std::optional<Ipv4Network> network;  // that of the adapter it was heard on (its own address), when unreachable
    bool operator==(const Device&) const = default;
};

// Keys in the order key, mac, ips, interface, product, firmware, status, starting, byDiscovery,
// bySweep, interfaces, unreachable, network; absent members as null.
nlohmann::ordered_json to_json(const Device& device);

// Reads a Device from one JSON object, in any key order: unknown keys are ignored,
// mac/interface/firmware/status/network may be absent or null, interfaces and unreachable may be
// absent (every interface unknown, reachable), the rest required; interfaces, when given, has one
// string or null per address. A key given twice is
// seen only in the text (first_repeated_key).
Result<Device> device_from_json(const nlohmann::json& value);

// Reads each element of a JSON array as a Device; the first refusal is the answer.
Result<std::vector<Device>> devices_from_json(const nlohmann::json& array);

// Reads an array of Devices from raw JSON text, refusing a key given twice in any device.
Result<std::vector<Device>> devices_from_json_text(std::string_view text);

}  // namespace korvo
