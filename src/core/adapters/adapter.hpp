#pragma once
// Network adapter listing: one entry per usable IPv4 address of the machine, best first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "core/ranges/ip_range.hpp"
#include "platform/interfaces.hpp"

namespace korvo {

struct Adapter {
    std::string name;
    Ipv4 ip;
    std::uint8_t prefix = 0;
    IpRange range;
    std::optional<std::string> note;
    bool is_virtual = false;
    std::int32_t score = 0;  // orders the list; never sent
    bool operator==(const Adapter&) const = default;
};

// The pure part: from the enumerated addresses (in system order) to the ordered list.
std::vector<Adapter> order_adapters(const std::vector<InterfaceAddress>& addresses, std::optional<Ipv4> default_route);

// Enumerates the machine's interfaces, probes the default route and orders the result. Never fails:
// an enumeration failure gives the empty list.
std::vector<Adapter> list_adapters();

}  // namespace korvo
