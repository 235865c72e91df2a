#pragma once
// What one blocking ask of the system's neighbour resolution proves of an address. An address is
// absent only on a failure of a resolution made for this ask: a call that flushes the entry and
// resolves again (ResolveIpNetEntry2) proves it by its silence; one that may answer from the
// system's cache (SendARP) proves it only when its silence took as long as a resolution does.

#include <chrono>
#include <optional>

#include "platform/neighbour_resolution.hpp"

namespace korvo {

enum class NeighbourCall {
    Resolve,  // flushes the entry and resolves it again
    SendArp,  // resolves again, or answers from an entry the system holds
};

enum class NeighbourEvidence {
    Present,   // the address answered
    Absent,    // a fresh resolution failed
    Unproven,  // a silence that may be an old one: probe the address
    Pending,   // nothing settled yet
};

namespace neighbour_evidence {
// A resolution waits a second for a reply before it asks again or gives up (three requests by
// default): a silence told sooner is one the system held already.
inline constexpr std::chrono::milliseconds least_resolution{1000};
}  // namespace neighbour_evidence

// answered: the call got a reply; took: how long the call blocked; table: the state the neighbour
// table holds of the address afterwards, on the link it was asked on (nullopt when it holds none).
NeighbourEvidence neighbour_evidence_of(NeighbourCall call, bool answered, std::chrono::steady_clock::duration took,
                                        std::optional<NeighbourState> table);

}  // namespace korvo
