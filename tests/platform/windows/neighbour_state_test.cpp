// The neighbour table's states in the shared terms, and what each then proves of an address the
// sweep asked about: the one decision both systems' readers feed.

#include "platform/windows/neighbour_state.hpp"

#include <gtest/gtest.h>

#include "core/sweep/neighbour_verdict.hpp"

namespace korvo {
namespace {

// The time given with a state changes the verdict for Unreachable alone: three seconds after the
// ask it is Absent, three seconds before it NotYet, because an older failure says nothing about
// this ask. Resolved states are Present and Resolving is NotYet with either time.
TEST(WindowsNeighbourState, EachStateOfTheTableProvesWhatItsMeaningDoes) {
    // Built from the clock's epoch instead of now(), so the outcome does not depend on when the
    // test runs.
    const auto asked = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto after = asked + std::chrono::seconds(3);
    const auto before = asked - std::chrono::seconds(3);
    const struct {
        NL_NEIGHBOR_STATE state;
        std::optional<NeighbourState> shared;
        NeighbourVerdict after_the_ask;
        NeighbourVerdict before_the_ask;
    } cases[] = {
        {NlnsUnreachable, NeighbourState::Unreachable, NeighbourVerdict::Absent, NeighbourVerdict::NotYet},
        {NlnsIncomplete, NeighbourState::Resolving, NeighbourVerdict::NotYet, NeighbourVerdict::NotYet},
        {NlnsProbe, NeighbourState::Resolved, NeighbourVerdict::Present, NeighbourVerdict::Present},
        {NlnsDelay, NeighbourState::Resolved, NeighbourVerdict::Present, NeighbourVerdict::Present},
        {NlnsStale, NeighbourState::Resolved, NeighbourVerdict::Present, NeighbourVerdict::Present},
        {NlnsReachable, NeighbourState::Resolved, NeighbourVerdict::Present, NeighbourVerdict::Present},
        {NlnsPermanent, NeighbourState::Resolved, NeighbourVerdict::Present, NeighbourVerdict::Present},
    };
    for (const auto& c : cases) {
        const std::optional<NeighbourState> shared = neighbour_state_of(c.state);
        // Stops the test on a mismatch, as the next lines dereference the optional.
        ASSERT_EQ(shared, c.shared) << "state " << int{c.state};
        EXPECT_EQ(neighbour_verdict(*shared, after, asked), c.after_the_ask) << "state " << int{c.state};
        EXPECT_EQ(neighbour_verdict(*shared, before, asked), c.before_the_ask) << "state " << int{c.state};
    }
    // NlnsMaximum marks the end of the enumeration and is no state, so it maps to nothing rather
    // than to a neighbouring state.
    EXPECT_EQ(neighbour_state_of(NlnsMaximum), std::nullopt);
}

}  // namespace
}  // namespace korvo
