#include <atomic>
#include <future>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/runtime.hpp"
#include "support/run_task.hpp"
#include "support/with_timeout.hpp"

namespace korvo {
namespace {

// Waits for `wait`, then returns value; records how its wait ended in *ended (1: expired,
// 2: aborted).
template <class T>
asio::awaitable<T> wait_then(Duration wait, T value, std::atomic<int>* ended) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    const auto [error] = co_await timer.async_wait(as_values);
    ended->store(error ? 2 : 1);
    co_return value;
}

template <class T>
asio::awaitable<std::optional<T>> limited(Duration wait, T value, Duration limit, std::atomic<int>* ended) {
    co_return co_await testing::with_timeout(wait_then(wait, std::move(value), ended), limit);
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

TEST(WithTimeout, RecognisesStrands) {
    const auto runtime = start_runtime(1);
    EXPECT_TRUE(runs_on_strand(task_strand(*runtime)));
    EXPECT_TRUE(runs_on_strand(asio::make_strand(asio::any_io_executor(runtime->context.get_executor()))));
    EXPECT_FALSE(runs_on_strand(runtime->context.get_executor()));
}

// Tasks spawned straight on the pool: with_timeout must serialise the race itself. The photo
// finishes, where operation and timer end at the same moment, are where an unserialised race
// corrupts memory (the thread sanitizer build shows it).
TEST(WithTimeout, SafeOnAPoolExecutorWithoutStrand) {
    enum Kind { InTime, TooLate, PhotoFinish };
    const auto runtime = start_runtime(4);
    constexpr int count = 600;
    std::vector<std::atomic<int>> ended(count);
    std::vector<std::future<std::optional<int>>> results;
    for (int i = 0; i < count; ++i) {
        const Duration wait = i % 3 == TooLate ? Duration(1h) : Duration(1ms);
        const Duration limit = i % 3 == InTime ? Duration(1h) : Duration(1ms);
        results.push_back(asio::co_spawn(runtime->context, limited(wait, i, limit, &ended[i]), asio::use_future));
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(results[i].wait_for(10s), std::future_status::ready);
        const std::optional<int> result = results[i].get();
        switch (i % 3) {
            case InTime:
                EXPECT_EQ(result, i);
                EXPECT_EQ(ended[i].load(), 1);
                break;
            case TooLate:
                EXPECT_EQ(result, std::nullopt);
                EXPECT_EQ(ended[i].load(), 2);
                break;
            default:
                EXPECT_TRUE(result == std::nullopt || result == i);
                EXPECT_NE(ended[i].load(), 0);  // over either way
        }
    }
}

}  // namespace
}  // namespace korvo
