#pragma once
// The links on which the system resolves neighbours, as each system's resolver reads them from its
// adapters, and which of their addresses may be asked about.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvo {

// One IPv4 network of an adapter that resolves its neighbours (by ARP).
struct NeighbourLink {
    std::uint32_t index = 0;    // the adapter's interface index
    std::uint32_t address = 0;  // the machine's own address in the network
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
    bool operator==(const NeighbourLink&) const = default;
};

inline const NeighbourLink* link_of(const std::vector<NeighbourLink>& links, std::uint32_t address) {
    const auto found = std::find_if(links.begin(), links.end(), [address](const NeighbourLink& link) {
        return (address & link.mask) == link.network;
    });
    return found == links.end() ? nullptr : &*found;
}

// Whether address lies on one of links and is neither one of the machine's own addresses (own) nor
// its network's own or broadcast address: worth asking about at all. Which link it is asked on is
// the system's route's choice (neighbour_route.hpp).
inline bool may_ask_neighbour(const std::vector<NeighbourLink>& links, const std::vector<std::uint32_t>& own,
                              std::uint32_t address) {
    const NeighbourLink* link = link_of(links, address);
    if (link == nullptr) {
        return false;
    }
    // Point-to-point subnets (/31) have no network or broadcast address.
    const bool has_edges = link->mask != 0xFFFFFFFEU;
    if (has_edges && (address == link->network || address == (link->network | ~link->mask))) {
        return false;
    }
    return std::find(own.begin(), own.end(), address) == own.end();
}

}  // namespace korvo
