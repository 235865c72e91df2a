#include "core/scan/listen_loop.hpp"

#include <algorithm>
#include <chrono>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/discovery/discover_units.hpp"
#include "core/scan/constants.hpp"

namespace korvo {

asio::awaitable<void> listen_loop(std::vector<Ipv4> addresses, std::shared_ptr<ScanSession> session,
                                  ScanSettings settings) {
    using Clock = std::chrono::steady_clock;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = Clock::now() + settings.listen_duration;
    for (;;) {
        // Nothing waits on the stop flag, so the pause is slept in short steps to notice a stop soon.
        const auto due = Clock::now() + settings.listen_pause;
        for (auto now = Clock::now(); now < due && !stopped(*session); now = Clock::now()) {
            timer.expires_after(std::min<Duration>(scan::listen_stop_check, due - now));
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        if (stopped(*session)) {
            co_return;
        }
        if (Clock::now() >= deadline) {
            emit(*session, ListenEndedEvent{});
            co_return;
        }
        // Failures of listening passes are reported nowhere.
        co_await discover_units(addresses, settings.discovery_window, session);
    }
}

}  // namespace korvo
