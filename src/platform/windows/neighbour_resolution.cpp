// Neighbour resolution on Windows is not asked yet: ResolveIpNetEntry2 blocks for the whole
// resolution and would need a pool of threads of its own. Every address is probed as before.

#include "platform/neighbour_resolution.hpp"

namespace korvo {

struct NeighbourResolver {};

void NeighbourResolverClose::operator()(NeighbourResolver* resolver) const {
    delete resolver;
}

NeighbourResolverHandle open_neighbour_resolver() {
    return nullptr;
}

bool can_ask_neighbour(const NeighbourResolver&, Ipv4) {
    return false;
}

std::size_t resolution_room(const NeighbourResolver&) {
    return 0;
}

AskOutcome ask_neighbour(NeighbourResolver&, Ipv4) {
    return AskOutcome::Failed;
}

bool read_neighbour_entries(NeighbourResolver&, std::vector<NeighbourEntry>&) {
    return false;
}

}  // namespace korvo
