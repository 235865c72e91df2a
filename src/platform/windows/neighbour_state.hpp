#pragma once
// The state of a row of the system's neighbour table (GetIpNetTable2) in the terms every system
// shares.

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <optional>

#include "platform/neighbour_resolution.hpp"

namespace korvo {

// Unreachable: the resolution failed; incomplete: being resolved; reachable, stale, delay, probe and
// permanent: the address answered. Nullopt for a state no resolution ends in.
std::optional<NeighbourState> neighbour_state_of(NL_NEIGHBOR_STATE state);

}  // namespace korvo
