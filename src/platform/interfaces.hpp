#pragma once
// The operating system's network-interface enumeration. One implementation per system, as a sibling
// file under platform/<system>/, chosen by the build.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"

namespace korvo {

// One address of one interface, as the system reports it.
struct InterfaceAddress {
    std::string name;             // the interface's display name
    std::optional<Ipv4> ipv4;     // absent for an IPv6 address
    std::uint8_t prefix = 0;      // on-link prefix length of an IPv4 address
    bool up = false;              // operationally up
    bool point_to_point = false;  // PPP or tunnel
    bool operator==(const InterfaceAddress&) const = default;
};

// Every unicast address of every interface, interfaces in the system's order and each interface's
// addresses in its order; nullopt when the system cannot enumerate.
std::optional<std::vector<InterfaceAddress>> enumerate_interfaces();

}  // namespace korvo
