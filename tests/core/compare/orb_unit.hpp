#pragma once
// A ready ORB as the comparison tests need it: its MAC (none when empty), addresses and firmware.

#include <optional>
#include <string>
#include <vector>

#include "core/session/device.hpp"
#include "support/address_values.hpp"

namespace korvo::testing {

inline Device orb_unit(const std::string& mac, const std::vector<std::string>& ips,
                       std::optional<std::string> firmware) {
    Device device;
    device.key = mac.empty() ? "ip:" + ips.front() : mac;
    if (!mac.empty()) {
        device.mac = as_mac(mac);
    }
    for (const std::string& text : ips) {
        device.ips.push_back(ip(text));
    }
    device.product = Product::Orb;
    device.firmware = std::move(firmware);
    device.status = "OK";
    return device;
}

}  // namespace korvo::testing
