#include <gtest/gtest.h>

#include "core/session/identify_scheduler.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using testing::ip;

// One place and room for two waiting: the rest are refused, a near one overtakes a far one waiting
// longer, and the place is freed only when nothing waits.
TEST(IdentifyScheduler, HandsPlacesToNearOnesFirstAndRefusesBeyondTheQueue) {
    IdentifyScheduler scheduler{.limits = {.concurrency = 1, .waiting = 2}};
    const struct {
        const char* address;
        bool in_reach;
        Admission admission;
    } reports[] = {
        {"10.0.0.1", true, Admission::Start},
        {"192.168.9.1", false, Admission::Wait},
        {"10.0.0.2", true, Admission::Wait},
        {"10.0.0.3", true, Admission::Refused},
    };
    for (const auto& report : reports) {
        IdentifyRequest request{.address = ip(report.address)};
        EXPECT_EQ(admit(scheduler, request, report.in_reach), report.admission) << report.address;
    }
    EXPECT_EQ(waiting_count(scheduler), 2u);

    for (const char* expected : {"10.0.0.2", "192.168.9.1"}) {
        const auto next = next_waiting(scheduler);
        ASSERT_TRUE(next) << expected;
        EXPECT_EQ(next->address, ip(expected));
        EXPECT_EQ(scheduler.running, 1u);  // the finished one's place passed on
    }
    EXPECT_FALSE(next_waiting(scheduler).has_value());
    EXPECT_EQ(scheduler.running, 0u);
    IdentifyRequest again{.address = ip("10.0.0.3")};
    EXPECT_EQ(admit(scheduler, again, true), Admission::Start);
}

}  // namespace
}  // namespace korvo
