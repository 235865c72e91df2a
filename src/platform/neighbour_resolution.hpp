#pragma once
// Asking the system's neighbour resolution (ARP) whether anything is present at addresses on the
// links of the machine's own adapters, without privileges and without TCP. The system settles an
// address it cannot resolve within about 3 s, where a TCP connect would wait for its own time-out.
// One implementation per system, as a sibling file under platform/<system>/, chosen by the build.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/common/ipv4.hpp"

namespace korvo {

struct NeighbourResolver;  // the system's handles for one sweep
struct NeighbourResolverClose {
    void operator()(NeighbourResolver* resolver) const;
};
using NeighbourResolverHandle = std::unique_ptr<NeighbourResolver, NeighbourResolverClose>;

enum class AskOutcome {
    Asked,   // the system is resolving the address
    Busy,    // too much under way just now: ask again later
    Failed,  // it cannot be asked: probe the address instead
};

// What the system's neighbour table says of an address, in the terms every system shares.
enum class NeighbourState {
    Resolving,    // being resolved: nothing known yet
    Resolved,     // the address answered (reachable, stale, delay, probe, permanent)
    Unreachable,  // the system's resolution failed
};

struct NeighbourEntry {
    Ipv4 address;
    NeighbourState state = NeighbourState::Resolving;
    // When the entry last changed, as the table tells it; its clock is coarse, so this is the
    // latest moment the change may have happened.
    std::chrono::steady_clock::time_point changed_at;
};

// Null when neighbour resolution cannot be asked on this system or by this process; the caller
// then probes every address as before.
NeighbourResolverHandle open_neighbour_resolver();

// Whether address lies inside the network of an up adapter that resolves neighbours, and is
// neither one of the machine's own addresses nor that network's own or broadcast address.
bool can_ask_neighbour(const NeighbourResolver& resolver, Ipv4 address);

// How many addresses may be in resolution at once without crowding the system's neighbour table,
// read from the system's own limits where it tells them.
std::size_t resolution_room(const NeighbourResolver& resolver);

// Starts the resolution of address through the adapter of the system's route to it; what goes on
// the wire is the system's own resolution. Failed when that route is not on-link through one of
// the resolver's links (platform/neighbour_route.hpp).
AskOutcome ask_neighbour(NeighbourResolver& resolver, Ipv4 address);

// Appends every entry the system holds now for addresses asked about, on the adapter each was asked
// through, after those it reported changing or dropping since the last call, oldest first. False
// when the table can no longer be read.
bool read_neighbour_entries(NeighbourResolver& resolver, std::vector<NeighbourEntry>& entries);

}  // namespace korvo
