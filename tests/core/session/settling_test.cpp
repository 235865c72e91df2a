/*
 * Checks when a session's settling wait returns: once the last identification finishes, at its
 * limit while one hangs, and at once when none is in flight or a stop was requested. Each test
 * starts the wait on the fixture's context and drives that context itself until the finish time is
 * noted. The gate timer holds identifications back, and cancelling it lets them go.
 */
#include <chrono>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "session_fixture.hpp"

namespace korvo {
namespace {

using testing::SessionFixture;
using Clock = std::chrono::steady_clock;

// Takes the session and the result slot by value, because this detached coroutine can outlive a
// run_settling call that gave up.
asio::awaitable<void> settle_and_note(std::shared_ptr<ScanSession> session, Duration limit,
                                      std::shared_ptr<std::optional<Clock::time_point>> done) {
    co_await session->wait_for_identifications(limit);
    *done = Clock::now();
}

asio::awaitable<void> open_gate_after(std::shared_ptr<asio::steady_timer> gate, Duration delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    gate->cancel();
}

struct Settling : ::testing::Test {
    SessionFixture f;
    std::shared_ptr<std::optional<Clock::time_point>> done;

    // Runs the context until the settling wait returns (a hung identification keeps the context busy).
    Duration run_settling(Duration limit) {
        done = std::make_shared<std::optional<Clock::time_point>>();
        const auto start = Clock::now();
        asio::co_spawn(f.context, settle_and_note(f.session, limit, done), asio::detached);
        // A context that has run out of work stays stopped, and run_one_for would then return at
        // once without running the new wait.
        f.context.restart();
        while (!*done && Clock::now() - start < 60s) {
            f.context.run_one_for(100ms);
        }
        EXPECT_TRUE(done->has_value()) << "the settling wait did not return";
        return done->value_or(Clock::now()) - start;
    }
};

TEST_F(Settling, EndsWhenTheLastIdentificationFinishes) {
    f.gate_identifications();
    f.answer("10.0.0.5", {testing::unit("00:1A:2B:3C:4D:5E")});
    f.report("10.0.0.5", FindSource::Sweep);
    f.report("10.0.0.6", FindSource::Discovery);
    asio::co_spawn(f.context, open_gate_after(f.script->gate, 100ms), asio::detached);
    const Duration waited = run_settling(60s);
    // The gate opens 100 ms after the context starts running; 10 ms of slack allows for timer
    // precision.
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 20s);  // woken, not timed out
    EXPECT_EQ(f.session->counts().in_flight, 0u);
    EXPECT_EQ(f.device_count(), 2u) << "the woken waiter sees every finished merge";
}

TEST_F(Settling, EndsAtTheDeadlineWhileAnIdentificationHangs) {
    f.gate_identifications();
    f.report("10.0.0.5", FindSource::Sweep);
    const Duration waited = run_settling(300ms);
    EXPECT_GE(waited, 290ms);
    EXPECT_EQ(f.session->counts().in_flight, 1u);
    f.script->gate->cancel();
    f.settle();
    EXPECT_EQ(f.session->counts().in_flight, 0u);
}

TEST_F(Settling, ReturnsAtOnceWithNothingInFlightOrWhenAlreadyStopped) {
    EXPECT_LT(run_settling(60s), 20s);
    f.gate_identifications();
    f.report("10.0.0.5", FindSource::Sweep);
    request_stop(*f.stop);
    // The stop ends only the wait: the gated identification is still counted in flight afterwards.
    EXPECT_LT(run_settling(60s), 20s);
    EXPECT_EQ(f.session->counts().in_flight, 1u);
    f.script->gate->cancel();
    f.settle();
}

}  // namespace
}  // namespace korvo
