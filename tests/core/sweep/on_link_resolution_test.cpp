// The on-link resolution against a neighbour table the test writes, to plant what a real system
// shows only by chance: an old failure of an address that a unit has taken since.

#include "core/sweep/on_link_resolution.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_task.hpp"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;

// What the table shows of one address at each read, from the moment it was asked.
enum class Story {
    StaleFailureThenUnit,  // failed long before the ask; after a few reads a unit answers
    StaleFailureForever,   // failed long before the ask, and the system never says more
    FailsAfterTheAsk,      // the system's own resolution fails
    Answers,               // resolved
};

struct PlantedTable {
    std::mutex mutex;
    std::map<std::uint32_t, Story> stories;
    std::map<std::uint32_t, Clock::time_point> asked;
    int reads = 0;
    bool refusing = false;  // every ask is Busy, as when the system's table is full
    std::vector<Ipv4> probed;
    std::vector<Ipv4> absent;
};

NeighbourEntry entry_at_read(Ipv4 address, Story story, Clock::time_point asked, int read) {
    const auto long_before = asked - std::chrono::seconds(10);
    switch (story) {
        case Story::StaleFailureThenUnit:
            return read < 3 ? NeighbourEntry{address, NeighbourState::Unreachable, long_before}
                            : NeighbourEntry{address, NeighbourState::Resolved, Clock::now()};
        case Story::StaleFailureForever: return NeighbourEntry{address, NeighbourState::Unreachable, long_before};
        case Story::FailsAfterTheAsk: return NeighbourEntry{address, NeighbourState::Unreachable, Clock::now()};
        case Story::Answers: break;
    }
    return NeighbourEntry{address, NeighbourState::Resolved, Clock::now()};
}

NeighbourTable planted_table(const std::shared_ptr<PlantedTable>& planted) {
    return NeighbourTable{
        .room = 2,  // the addresses are asked in two rounds
        .ask =
            [planted](Ipv4 address) {
                std::lock_guard lock(planted->mutex);
                if (planted->refusing) {
                    return AskOutcome::Busy;
                }
                planted->asked[address.value] = Clock::now();
                return AskOutcome::Asked;
            },
        .read =
            [planted](std::vector<NeighbourEntry>& entries) {
                std::lock_guard lock(planted->mutex);
                for (const auto& [address, at] : planted->asked) {
                    entries.push_back(entry_at_read(Ipv4{address}, planted->stories[address], at, planted->reads));
                }
                ++planted->reads;
                return true;
            },
    };
}

asio::awaitable<bool> resolve(std::shared_ptr<PlantedTable> planted, std::vector<AddressSpan> spans) {
    OnLinkSink sink{
        .stopped = [] { return false; },
        .waiting = [] { return std::size_t{0}; },
        .probe =
            [planted](Ipv4 address) {
                std::lock_guard lock(planted->mutex);
                planted->probed.push_back(address);
            },
        .absent = [planted](Ipv4 address) -> asio::awaitable<bool> {
            {
                std::lock_guard lock(planted->mutex);
                planted->absent.push_back(address);
            }
            co_return true;
        },
    };
    co_await resolve_on_link(std::move(sink), std::move(spans), planted_table(planted));
    co_return true;
}

TEST(OnLinkResolution, OnlyAFailureAfterTheAskSettlesAnAddressAbsent) {
    auto planted = std::make_shared<PlantedTable>();
    const std::uint32_t first = 0x0A000001;  // 10.0.0.1
    planted->stories = {{first, Story::StaleFailureThenUnit},
                        {first + 1, Story::FailsAfterTheAsk},
                        {first + 2, Story::Answers},
                        {first + 3, Story::StaleFailureForever}};

    ASSERT_TRUE(testing::run_task(resolve(planted, {AddressSpan{first, 4}}), 30s));
    std::lock_guard lock(planted->mutex);
    std::sort(planted->probed.begin(), planted->probed.end());
    EXPECT_EQ(planted->probed, (std::vector<Ipv4>{Ipv4{first}, Ipv4{first + 2}, Ipv4{first + 3}}))
        << "a unit on an address that failed before the ask must be probed";
    EXPECT_EQ(planted->absent, (std::vector<Ipv4>{Ipv4{first + 1}}));
}

TEST(OnLinkResolution, WhenTheSystemTakesNoAskTheWorkersProbeEveryAddress) {
    auto planted = std::make_shared<PlantedTable>();
    planted->refusing = true;
    const std::uint32_t first = 0x0A000001;  // 10.0.0.1

    ASSERT_TRUE(testing::run_task(resolve(planted, {AddressSpan{first, 3}}), 60s)) << "the resolution did not end";
    std::lock_guard lock(planted->mutex);
    EXPECT_EQ(planted->probed, (std::vector<Ipv4>{Ipv4{first}, Ipv4{first + 1}, Ipv4{first + 2}}));
    EXPECT_TRUE(planted->absent.empty());
}

}  // namespace
}  // namespace korvo
