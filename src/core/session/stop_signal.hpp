#pragma once
// The stop of one scan: set once, never cleared, and awaitable, so that every phase of the scan
// (discovery, settling, identifications, listening) ends as soon as it is set.

#include <atomic>
#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "core/session/wake_notifier.hpp"

namespace korvo {

struct StopSignal {
    std::atomic<bool> requested{false};
    WakeNotifier notifier;  // woken once, by the stop
};

// One per scan, shared by the scan's tasks and ScanState.
std::shared_ptr<StopSignal> make_stop_signal();

// Sets the stop and wakes every task waiting for it; later calls change nothing.
void request_stop(StopSignal& stop);

bool stop_requested(const StopSignal& stop);

// Returns true at the stop (at once when it is already set), false when the deadline passes first.
// Runs on the awaiting task's executor; cancelling the wait ends it with false.
asio::awaitable<bool> wait_for_stop(std::shared_ptr<StopSignal> stop, std::chrono::steady_clock::time_point deadline);

}  // namespace korvo
