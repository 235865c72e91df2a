#include "platform/neighbour_evidence.hpp"

namespace korvo {

NeighbourEvidence neighbour_evidence_of(NeighbourCall call, bool answered, std::chrono::steady_clock::duration took,
                                        std::optional<NeighbourState> table) {
    if (answered) {
        return NeighbourEvidence::Present;
    }
    if (call == NeighbourCall::Resolve) {
        return NeighbourEvidence::Absent;
    }
    if (took < neighbour_evidence::least_resolution) {
        return NeighbourEvidence::Unproven;
    }
    if (!table) {
        return NeighbourEvidence::Pending;
    }
    switch (*table) {
        case NeighbourState::Resolved: return NeighbourEvidence::Present;  // it answered since
        case NeighbourState::Unreachable: return NeighbourEvidence::Absent;
        case NeighbourState::Resolving: break;
    }
    return NeighbourEvidence::Pending;
}

}  // namespace korvo
