#pragma once
// Network adapter listing: one entry per usable IPv4 address of the machine, best first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/ipv4.hpp"
#include "core/ranges/ip_range.hpp"

namespace korvo {

// What the system's interface enumeration gives for one address of one interface.
struct InterfaceAddress {
    std::string name;
    std::optional<Ipv4> ipv4;  // absent for an IPv6 address
    std::uint8_t prefix = 0;
    bool up = false;
    bool point_to_point = false;
};

struct Adapter {
    std::string name;
    Ipv4 ip;
    std::uint8_t prefix = 0;
    IpRange range;
    std::optional<std::string> note;
    bool is_virtual = false;
    std::int32_t score = 0;  // orders the list; never sent
};

// {"name","ip","prefix","range","note","isVirtual"}, in that order.
nlohmann::ordered_json to_json(const Adapter& adapter);
nlohmann::ordered_json to_json(const std::vector<Adapter>& adapters);

// The pure part: from the enumerated addresses (in system order) to the ordered list.
std::vector<Adapter> order_adapters(const std::vector<InterfaceAddress>& addresses, std::optional<Ipv4> default_route);

// Enumerates the machine's interfaces, probes the default route and orders the result. Never fails:
// an enumeration failure gives the empty list.
std::vector<Adapter> list_adapters();

}  // namespace korvo
