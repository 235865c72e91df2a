#pragma once
// A ready ORB as the comparison tests need it: its MAC (none when empty), addresses and firmware;
// and a unit of an earlier list written the same way.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/earlier_list.hpp"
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

inline EarlierUnit earlier_unit(std::string product, std::initializer_list<std::string_view> addresses,
                                std::string_view mac, std::string firmware, std::string status) {
    EarlierUnit unit{std::move(product), ips(addresses), std::nullopt, std::move(firmware), std::move(status)};
    if (!mac.empty()) {
        unit.mac = as_mac(mac);
    }
    return unit;
}

}  // namespace korvo::testing
