#pragma once
// Through which adapter, and from which of its addresses, the system's neighbour resolution is asked
// about an address: only through the adapter the system's own route to it uses, so that the answer
// is the one the probe's connection would get. An address the route reaches through a gateway, or
// through an adapter the resolver does not know, is probed instead of asked.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/neighbour_links.hpp"

namespace korvo {

// The system's best route to an address, as its route lookup tells it.
struct NeighbourRoute {
    std::uint32_t index = 0;   // the interface index the route goes out on
    std::uint32_t source = 0;  // the address the system sends from; 0 when the lookup tells none
    bool on_link = false;      // no gateway: the address itself is resolved on that link
};

// Where an address is asked about.
struct NeighbourAsk {
    std::uint32_t index = 0;
    std::uint32_t source = 0;
    bool operator==(const NeighbourAsk&) const = default;
};

// Nullopt when the address is to be probed rather than asked about: no route, a route through a
// gateway, a routed adapter without a link of the resolver holding the address, one of the
// machine's own addresses (own), or the network or broadcast address of the routed link.
std::optional<NeighbourAsk> neighbour_ask(const std::vector<NeighbourLink>& links,
                                          const std::vector<std::uint32_t>& own, std::uint32_t address,
                                          const std::optional<NeighbourRoute>& route);

}  // namespace korvo
