#pragma once
// The local address the system would use to reach the internet.

#include <optional>

#include "base/common/ipv4.hpp"

namespace korvo {

// Connects a UDP socket to a public address without sending anything and reads the local address
// the system picked; nullopt when there is no route or the address is not IPv4.
std::optional<Ipv4> default_route_address();

}  // namespace korvo
