// What one ask of the system's neighbour resolution proves: an address is absent only when a
// resolution made for the ask failed, never on a silence the system may have answered from its
// cache.

#include "platform/neighbour_evidence.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using namespace std::chrono_literals;

// A reply gives Present for either call, but what a silence proves depends on the call. For
// Resolve it is Absent even after 1ms and with no row, while for SendArp the time taken and then
// the table's state decide.
TEST(NeighbourEvidence, AbsentOnlyOnAFreshFailure) {
    const auto resolve = NeighbourCall::Resolve;
    const auto send_arp = NeighbourCall::SendArp;
    const auto unreachable = std::optional(NeighbourState::Unreachable);
    const auto resolving = std::optional(NeighbourState::Resolving);
    const auto resolved = std::optional(NeighbourState::Resolved);
    // Empty means the table holds no row for the address. That is a different input from
    // Resolving, yet after a silent SendArp of 3s both give Pending.
    const std::optional<NeighbourState> no_row;
    const struct {
        const char* what;
        NeighbourCall call;
        bool answered;
        // Matters in these cases for a silent SendArp: with the same Unreachable row, 999ms gives
        // Unproven and 3s gives Absent, so the limit lies somewhere above 999ms and no higher than
        // 3s.
        std::chrono::steady_clock::duration took;
        std::optional<NeighbourState> table;
        NeighbourEvidence evidence;
    } cases[] = {
        {"a reply to a fresh resolution", resolve, true, 2ms, resolved, NeighbourEvidence::Present},
        {"a reply from the cache", send_arp, true, 0ms, resolved, NeighbourEvidence::Present},
        {"a fresh resolution silent at once", resolve, false, 1ms, unreachable, NeighbourEvidence::Absent},
        {"a fresh resolution silent after three requests", resolve, false, 3s, no_row, NeighbourEvidence::Absent},
        {"SendARP silent at once: a cached failure", send_arp, false, 5ms, unreachable, NeighbourEvidence::Unproven},
        {"SendARP silent just short of a resolution", send_arp, false, 999ms, unreachable, NeighbourEvidence::Unproven},
        {"SendARP silent after a resolution's time", send_arp, false, 3s, unreachable, NeighbourEvidence::Absent},
        {"SendARP silent, the address answered since", send_arp, false, 3s, resolved, NeighbourEvidence::Present},
        {"SendARP silent, still resolving", send_arp, false, 3s, resolving, NeighbourEvidence::Pending},
        {"SendARP silent, no row in the table", send_arp, false, 3s, no_row, NeighbourEvidence::Pending},
    };
    for (const auto& c : cases) {
        // The label names the failing row, and EXPECT lets the remaining rows run.
        EXPECT_EQ(neighbour_evidence_of(c.call, c.answered, c.took, c.table), c.evidence) << c.what;
    }
}

}  // namespace
}  // namespace korvo
