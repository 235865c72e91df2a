#pragma once
// The reply of a unit's /api/mac.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/mac.hpp"

namespace korvo {

struct MacAnswer {
    Mac mac;
    std::optional<std::string> interface;  // the unit's interface, for example eth0
    bool operator==(const MacAnswer&) const = default;
};

std::optional<MacAnswer> parse_mac_answer(std::string_view body);

}  // namespace korvo
