#pragma once
// A ready ORB as the comparison tests need it: its MAC (none when empty), addresses and firmware.

#include <optional>
#include <string>
#include <vector>

#include "core/session/device.hpp"

namespace korvo::testing {

inline Device orb_unit(const std::string& mac, std::vector<std::string> ips, std::optional<std::string> firmware) {
    Device device;
    device.key = mac.empty() ? "ip:" + ips.front() : mac;
    if (!mac.empty()) {
        device.mac = mac;
    }
    device.ips = std::move(ips);
    device.product = Product::Orb;
    device.firmware = std::move(firmware);
    device.status = "OK";
    return device;
}

}  // namespace korvo::testing
