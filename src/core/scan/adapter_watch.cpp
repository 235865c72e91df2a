/*
 * Wakes every interval and, when the session holds an unreachable unit and is not stopped, passes
 * it the networks of a fresh adapter listing.
 */
#include "core/scan/adapter_watch.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "base/runtime/as_values.hpp"

namespace korvo {

asio::awaitable<void> watch_adapters(AdapterLister list, std::shared_ptr<ScanSession> session, Duration interval) {
    Awaited<asio::steady_timer> timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(interval);
        const auto [cancelled] = co_await timer.async_wait();
        // A cancelled wait comes back as a value and ends the loop.
        if (cancelled) {
            co_return;
        }
        if (!session->stopped() && session->holds_unreachable()) {
            session->renew_local_networks(local_networks(list()));
        }
    }
}

}  // namespace korvo
