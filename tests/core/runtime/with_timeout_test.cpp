#include <atomic>
#include <future>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include "core/runtime/with_timeout.hpp"
#include "support/run_task.hpp"

namespace korvo {
namespace {

// Waits for `wait`, then returns value; records how its wait ended in *ended (1: expired,
// 2: aborted).
template <class T>
asio::awaitable<T> wait_then(Duration wait, T value, std::atomic<int>* ended) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    const auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    ended->store(error ? 2 : 1);
    co_return value;
}

template <class T>
asio::awaitable<std::optional<T>> limited(Duration wait, T value, Duration limit, std::atomic<int>* ended) {
    co_return co_await with_timeout(wait_then(wait, std::move(value), ended), limit);
}

TEST(WithTimeout, ResultOfAnOperationThatFinishesInTime) {
    std::atomic<int> ended{0};
    // The hour-long limit must not be waited for once the operation is done.
    EXPECT_EQ(testing::run_task(limited(1ms, 42, 1h, &ended), 10s), std::make_optional(std::optional(42)));
    EXPECT_EQ(ended.load(), 1);
}

TEST(WithTimeout, KeepsAVariantResultWhole) {
    using Outcome = std::variant<std::string, int>;
    std::atomic<int> ended{0};
    EXPECT_EQ(testing::run_task(limited(1ms, Outcome(7), 1h, &ended), 10s),
              std::make_optional(std::optional(Outcome(7))));
    EXPECT_EQ(testing::run_task(limited(1ms, Outcome("x"), 1h, &ended), 10s),
              std::make_optional(std::optional(Outcome("x"))));
}

TEST(WithTimeout, AbortsTheOperationAtTheLimitAndWaitsForItToEnd) {
    std::atomic<int> ended{0};
    EXPECT_EQ(testing::run_task(limited(1h, 42, 20ms, &ended), 10s), std::make_optional(std::optional<int>()));
    EXPECT_EQ(ended.load(), 2);  // aborted, and already over when with_timeout returned
}

TEST(WithTimeout, SafeOnAPoolExecutorWithoutStrand) {
    const auto runtime = start_runtime(4);
    std::vector<std::atomic<int>> ended(200);
    std::vector<std::future<std::optional<int>>> results;
    for (int i = 0; i < 200; ++i) {
        // Half finish first, half run into the limit; both kinds race their timers on the pool.
        const bool in_time = i % 2 == 0;
        results.push_back(asio::co_spawn(
            runtime->context, limited(in_time ? 1ms : 1h, i, in_time ? 1h : 2ms, &ended[i]), asio::use_future));
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(results[i].wait_for(10s), std::future_status::ready);
        EXPECT_EQ(results[i].get(), i % 2 == 0 ? std::optional(i) : std::nullopt);
        EXPECT_EQ(ended[i].load(), i % 2 == 0 ? 1 : 2);
    }
}

}  // namespace
}  // namespace korvo
