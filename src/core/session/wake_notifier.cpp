/*
 * Counts wake-ups under a mutex and gives each waiting task its own channel. wait_for_wake
 * registers a channel only while the count still equals the caller's, suspends with the mutex
 * released, then compares the count again for its result. wake_all raises the count and empties
 * the set under one lock, so a task finds either the new count or a message.
 */
#include "core/session/wake_notifier.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"

namespace korvo {

// A channel with room for one message: a wake-up sent before the waiter starts receiving is kept,
// and sending never blocks the waking thread.
struct WakeWaiter {
    explicit WakeWaiter(const asio::any_io_executor& executor) : channel(executor, 1) {}
    Awaited<asio::experimental::concurrent_channel<void(asio::error_code, bool)>> channel;
};

std::uint64_t wake_count(WakeNotifier& notifier) {
    std::lock_guard lock(notifier.mutex);
    return notifier.wake_ups;
}

void wake_all(WakeNotifier& notifier) {
    std::lock_guard lock(notifier.mutex);
    ++notifier.wake_ups;
    for (const auto& waiter : notifier.waiters) {
        waiter->channel.try_send(asio::error_code{}, true);
    }
    notifier.waiters.clear();
}

asio::awaitable<bool> wait_for_wake(WakeNotifier& notifier, std::uint64_t seen,
                                    std::chrono::steady_clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;

    const auto executor = co_await asio::this_coro::executor;
    // Shared with the set, so the channel outlives wake_all's clear while this task still receives
    // on it.
    auto waiter = std::make_shared<WakeWaiter>(executor);
    bool registered = false;
    {
        std::lock_guard lock(notifier.mutex);
        // With seen 4 and a count already at 5, the task skips the wait and returns true.
        if (notifier.wake_ups == seen) {
            notifier.waiters.insert(waiter);
            registered = true;
        }
    }
    if (registered) {
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            // No deadline: no timer either, as for an identification waiting for the stop.
            co_await waiter->channel.async_receive();
        } else {
            Awaited<asio::steady_timer> timer(executor, deadline);
            co_await (waiter->channel.async_receive() || timer.async_wait());
        }
    }
    bool woken = false;
    {
        std::lock_guard lock(notifier.mutex);
        // After a timeout the set would otherwise keep the channel until the next wake_all; after
        // a wake-up there is nothing left to erase.
        notifier.waiters.erase(waiter);
        // The count decides, not which wait ended: a wake-up landing just as the timer fires still
        // gives true.
        woken = notifier.wake_ups != seen;
    }
    co_return woken;
}

}  // namespace korvo
