// The bounded queue between tasks on strands of a multi-threaded runtime, as the sweep uses it.

#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "base/common/constants.hpp"
#include "base/runtime/as_values.hpp"
#include "base/runtime/bounded_queue.hpp"
#include "base/runtime/runtime.hpp"

namespace korvo {
namespace {

using Queue = BoundedQueue<int>;

struct Produced {
    int waits = 0;        // pushes that found the queue full
    bool closed = false;  // a push found the queue closed
};

// Pushes first, first + 1, ... (count values), waiting for room; closes the queue at the end if asked.
asio::awaitable<Produced> produce(std::shared_ptr<Queue> queue, int first, int count, bool close_at_end) {
    Produced produced;
    for (int value = first; value < first + count; ++value) {
        int item = value;
        PushOutcome pushed = try_push(*queue, item);
        while (pushed == PushOutcome::Full) {
            ++produced.waits;
            co_await async_wait_for_room(*queue, as_values);
            pushed = try_push(*queue, item);
        }
        if (pushed == PushOutcome::Closed) {
            produced.closed = true;
            break;
        }
    }
    if (close_at_end) {
        close_queue(*queue);
    }
    co_return produced;
}

// Takes items until the queue is closed and empty, after an optional pause before the first.
asio::awaitable<std::vector<int>> consume(std::shared_ptr<Queue> queue, Duration pause) {
    asio::steady_timer timer(co_await asio::this_coro::executor, pause);
    co_await timer.async_wait(as_values);
    std::vector<int> taken;
    for (;;) {
        int item = 0;
        const PopOutcome popped = try_pop(*queue, item);
        if (popped == PopOutcome::Closed) {
            co_return taken;
        }
        if (popped == PopOutcome::Empty) {
            co_await async_wait_for_item(*queue, as_values);
            continue;
        }
        taken.push_back(item);
    }
}

template <class T>
T await_result(std::future<T>& result) {
    EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
    return result.get();
}

TEST(BoundedQueue, PassesItemsInOrderAndProducersWaitForRoom) {
    const auto runtime = start_runtime(2);
    auto queue = std::make_shared<Queue>(runtime->context.get_executor(), 3);
    auto consumed = asio::co_spawn(task_strand(*runtime), consume(queue, 100ms), asio::use_future);
    auto produced = asio::co_spawn(task_strand(*runtime), produce(queue, 1, 50, true), asio::use_future);

    const Produced producer = await_result(produced);
    EXPECT_GT(producer.waits, 0);  // the consumer started late, so the queue filled up
    EXPECT_FALSE(producer.closed);
    std::vector<int> expected;
    for (int value = 1; value <= 50; ++value) {
        expected.push_back(value);
    }
    EXPECT_EQ(await_result(consumed), expected);
}

TEST(BoundedQueue, ClosingWakesTheWaitingConsumerAndEveryWaitingProducer) {
    const auto runtime = start_runtime(2);

    // A consumer waiting on an empty queue ends with what was queued before the close.
    auto queue = std::make_shared<Queue>(runtime->context.get_executor(), 4);
    auto consumed = asio::co_spawn(task_strand(*runtime), consume(queue, 0ms), asio::use_future);
    int item = 7;
    ASSERT_EQ(try_push(*queue, item), PushOutcome::Pushed);
    close_queue(*queue);
    EXPECT_EQ(await_result(consumed), std::vector<int>{7});
    EXPECT_EQ(try_push(*queue, item), PushOutcome::Closed);

    // Producers waiting on a full queue all end, their items refused.
    auto full = std::make_shared<Queue>(runtime->context.get_executor(), 1);
    ASSERT_EQ(try_push(*full, item), PushOutcome::Pushed);
    std::vector<std::future<Produced>> producers;
    producers.reserve(3);
    for (int i = 0; i < 3; ++i) {
        producers.push_back(asio::co_spawn(task_strand(*runtime), produce(full, 100, 1, false), asio::use_future));
    }
    std::this_thread::sleep_for(100ms);  // lets them find the queue full; the outcome does not depend on it
    close_queue(*full);
    for (auto& producer : producers) {
        EXPECT_TRUE(await_result(producer).closed);
    }
    int left = 0;
    EXPECT_EQ(try_pop(*full, left), PopOutcome::Item);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(try_pop(*full, left), PopOutcome::Closed);
}

asio::awaitable<void> wait_once(std::shared_ptr<Queue> queue) {
    co_await async_wait_for_item(*queue, as_values);
}

// The sweep's loop is woken for a deadline of its own: a waiting consumer ends its wait with the queue
// still empty, and a wake that finds no wait ends the next wait at once.
TEST(BoundedQueue, AWakeEndsTheConsumersWaitWithoutAnItem) {
    const auto runtime = start_runtime(2);
    auto queue = std::make_shared<Queue>(runtime->context.get_executor(), 2);
    auto waiting = asio::co_spawn(task_strand(*runtime), wait_once(queue), asio::use_future);
    std::this_thread::sleep_for(50ms);  // lets it start waiting; the outcome does not depend on it
    wake_consumer(*queue);
    await_result(waiting);

    wake_consumer(*queue);
    auto next = asio::co_spawn(task_strand(*runtime), wait_once(queue), asio::use_future);
    await_result(next);
    int item = 0;
    EXPECT_EQ(try_pop(*queue, item), PopOutcome::Empty);
}

// Producers on strands of their own, as the sweep's workers: every item arrives once, and each
// producer's items in the order it pushed them. Run under the thread sanitizer too.
TEST(BoundedQueue, ManyProducersOnThePool) {
    constexpr int producers = 8;
    constexpr int per_producer = 2000;
    const auto runtime = start_runtime(4);
    auto queue = std::make_shared<Queue>(runtime->context.get_executor(), 16);
    auto consumed = asio::co_spawn(task_strand(*runtime), consume(queue, 0ms), asio::use_future);
    std::vector<std::future<Produced>> produced;
    produced.reserve(producers);
    for (int p = 0; p < producers; ++p) {
        produced.push_back(asio::co_spawn(task_strand(*runtime), produce(queue, p * per_producer, per_producer, false),
                                          asio::use_future));
    }
    for (auto& producer : produced) {
        EXPECT_FALSE(await_result(producer).closed);
    }
    close_queue(*queue);
    const std::vector<int> taken = await_result(consumed);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(producers * per_producer));
    std::vector<int> next(producers);
    for (int p = 0; p < producers; ++p) {
        next[static_cast<std::size_t>(p)] = p * per_producer;
    }
    for (const int value : taken) {
        int& expected = next[static_cast<std::size_t>(value / per_producer)];
        ASSERT_EQ(value, expected);
        ++expected;
    }
}

asio::awaitable<void> hold_while(std::shared_ptr<void> token, asio::awaitable<void> wait) {
    co_await std::move(wait);
    token.reset();
}

asio::awaitable<void> wait_for_item_forever(std::shared_ptr<Queue> queue) {
    co_await async_wait_for_item(*queue, as_values);
}

asio::awaitable<void> wait_for_room_forever(std::shared_ptr<Queue> queue) {
    co_await async_wait_for_room(*queue, as_values);
}

// Tasks still waiting when the runtime ends are destroyed with it, as tasks waiting on a socket
// are: nothing they hold is leaked.
TEST(BoundedQueue, TasksWaitingWhenTheRuntimeEndsAreDestroyed) {
    std::weak_ptr<void> token_left;
    std::weak_ptr<Queue> queue_left;
    {
        auto runtime = start_runtime(2);
        auto empty = std::make_shared<Queue>(runtime->context.get_executor(), 1);
        auto full = std::make_shared<Queue>(runtime->context.get_executor(), 1);
        int item = 1;
        ASSERT_EQ(try_push(*full, item), PushOutcome::Pushed);
        auto token = std::make_shared<int>(0);
        token_left = token;
        queue_left = empty;
        asio::co_spawn(task_strand(*runtime), hold_while(token, wait_for_item_forever(std::move(empty))),
                       asio::detached);
        asio::co_spawn(task_strand(*runtime), hold_while(token, wait_for_room_forever(std::move(full))),
                       asio::detached);
        token.reset();
        std::this_thread::sleep_for(100ms);  // lets both tasks start waiting
        EXPECT_FALSE(token_left.expired());
    }
    EXPECT_TRUE(token_left.expired());
    EXPECT_TRUE(queue_left.expired());
}

}  // namespace
}  // namespace korvo
