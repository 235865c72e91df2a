#pragma once
// What an entry of the system's neighbour table proves about an address the sweep asked about.
// Only a failure of the resolution the ask started, or one that was under way when it was made,
// proves the address silent: an older failure proves nothing, as a unit may have taken the address
// since.

#include <chrono>

#include "platform/neighbour_resolution.hpp"

namespace korvo {

enum class NeighbourVerdict {
    Present,  // something answered: probe it
    Absent,   // nothing answered the system's resolution since the ask
    NotYet,   // wait for the system, or probe it once patience runs out
};

NeighbourVerdict neighbour_verdict(NeighbourState state, std::chrono::steady_clock::time_point changed_at,
                                   std::chrono::steady_clock::time_point asked_at);

}  // namespace korvo
