#include "core/session/stop_signal.hpp"

namespace korvo {

std::shared_ptr<StopSignal> make_stop_signal() {
    return std::make_shared<StopSignal>();
}

void request_stop(StopSignal& stop) {
    // Set before the wake-up: a waiter that reads the wake count and then the flag misses neither.
    stop.requested.store(true);
    wake_all(stop.notifier);
}

bool stop_requested(const StopSignal& stop) {
    return stop.requested.load();
}

asio::awaitable<bool> wait_for_stop(std::shared_ptr<StopSignal> stop, std::chrono::steady_clock::time_point deadline) {
    const std::uint64_t seen = wake_count(stop->notifier);
    if (stop_requested(*stop)) {
        co_return true;
    }
    co_await wait_for_wake(stop->notifier, seen, deadline);
    co_return stop_requested(*stop);
}

}  // namespace korvo
