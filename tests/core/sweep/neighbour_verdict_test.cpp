/*
 * Runs neighbour_verdict over a table of entry states and change times, all relative to one ask
 * time. In these cases a failure counts only from the ask onwards, a resolved entry counts
 * whatever its age, and a resolving one leaves the address open.
 */
#include "core/sweep/neighbour_verdict.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using namespace std::chrono_literals;

TEST(NeighbourVerdict, WhatAnEntryProvesOfAnAddressAskedAbout) {
    // An hour past the clock's epoch, so changes before the ask, down to -30 s, still fall after
    // the epoch.
    const auto asked = std::chrono::steady_clock::time_point{} + 1h;
    const struct {
        const char* name;
        NeighbourState state;
        // Negative means before the ask. The boundary is inclusive: a failure at 0 ms gives
        // Absent, one at -1 ms NotYet.
        std::chrono::milliseconds changed_after_ask;
        NeighbourVerdict verdict;
    } cases[] = {
        {"failed after the ask", NeighbourState::Unreachable, 3100ms, NeighbourVerdict::Absent},
        {"failed as it was asked", NeighbourState::Unreachable, 0ms, NeighbourVerdict::Absent},
        {"failed before the ask: proves nothing", NeighbourState::Unreachable, -5s, NeighbourVerdict::NotYet},
        {"failed just before the ask", NeighbourState::Unreachable, -1ms, NeighbourVerdict::NotYet},
        {"resolved after the ask", NeighbourState::Resolved, 40ms, NeighbourVerdict::Present},
        {"resolved before the ask", NeighbourState::Resolved, -30s, NeighbourVerdict::Present},
        {"still resolving", NeighbourState::Resolving, 0ms, NeighbourVerdict::NotYet},
        {"resolving since before the ask", NeighbourState::Resolving, -2s, NeighbourVerdict::NotYet},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(neighbour_verdict(c.state, asked + c.changed_after_ask, asked), c.verdict) << c.name;
    }
}

}  // namespace
}  // namespace korvo
