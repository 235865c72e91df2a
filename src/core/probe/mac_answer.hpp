#pragma once
// The reply of a unit's /api/mac, which also defines the MAC normal form (00:1A:2B:3C:4D:5E).

#include <optional>
#include <string>
#include <string_view>

namespace korvo {

struct MacAnswer {
    std::string mac;                       // normal form
    std::optional<std::string> interface;  // the unit's interface, for example eth0
    bool operator==(const MacAnswer&) const = default;
};

std::optional<MacAnswer> parse_mac_answer(std::string_view body);

}  // namespace korvo
