#include "platform/neighbour_route.hpp"

#include <algorithm>

namespace korvo {

std::optional<NeighbourAsk> neighbour_ask(const std::vector<NeighbourLink>& links,
                                          const std::vector<std::uint32_t>& own, std::uint32_t address,
                                          const std::optional<NeighbourRoute>& route) {
    if (!route || !route->on_link || std::find(own.begin(), own.end(), address) != own.end()) {
        return std::nullopt;
    }
    // The narrowest network of the routed adapter that holds the address; of equal ones, the one
    // the route sends from.
    const NeighbourLink* chosen = nullptr;
    for (const NeighbourLink& link : links) {
        if (link.index != route->index || (address & link.mask) != link.network) {
            continue;
        }
        const bool narrower = chosen == nullptr || link.mask > chosen->mask;
        const bool same_but_sends = chosen != nullptr && link.mask == chosen->mask && link.address == route->source;
        if (narrower || same_but_sends) {
            chosen = &link;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    // Point-to-point subnets (/31) have no network or broadcast address.
    const bool has_edges = chosen->mask != 0xFFFFFFFEU;
    if (has_edges && (address == chosen->network || address == (chosen->network | ~chosen->mask))) {
        return std::nullopt;
    }
    return NeighbourAsk{route->index, route->source != 0 ? route->source : chosen->address};
}

}  // namespace korvo
