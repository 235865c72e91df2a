#pragma once
// Wakes every waiter at once. A waiter reads wake_count before it tests the condition it waits
// for and hands that count to wait_for_wake, so a wake-up that comes in between is not lost.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <asio/awaitable.hpp>

namespace korvo {

struct WakeWaiter;  // one waiting task's wake-up channel

struct WakeNotifier {
    std::mutex mutex;  // held only to register, remove or wake waiters
    std::uint64_t wake_ups = 0;
    // A set, so that a waiter leaves in constant time: every identification under way waits here
    // for the stop, and a scan may have thousands of them.
    std::unordered_set<std::shared_ptr<WakeWaiter>> waiters;
};

std::uint64_t wake_count(WakeNotifier& notifier);

void wake_all(WakeNotifier& notifier);

// Returns true once a wake-up has come since wake_count gave `seen` (at once if one already has),
// false when the deadline passes first. Runs on the awaiting task's executor.
asio::awaitable<bool> wait_for_wake(WakeNotifier& notifier, std::uint64_t seen,
                                    std::chrono::steady_clock::time_point deadline);

}  // namespace korvo
