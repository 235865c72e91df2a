#include "core/sweep/neighbour_verdict.hpp"

namespace korvo {

NeighbourVerdict neighbour_verdict(NeighbourState state, std::chrono::steady_clock::time_point changed_at,
                                   std::chrono::steady_clock::time_point asked_at) {
    switch (state) {
        case NeighbourState::Resolved:
            // Whenever it answered, something holds the address; the probe decides what it is.
            return NeighbourVerdict::Present;
        case NeighbourState::Unreachable:
            return changed_at >= asked_at ? NeighbourVerdict::Absent : NeighbourVerdict::NotYet;
        case NeighbourState::Resolving: break;
    }
    return NeighbourVerdict::NotYet;
}

}  // namespace korvo
