/*
 * Repeats discovery passes over the adapters listed anew for each pass, with a pause before each,
 * until a stop or the deadline. The adapter watch runs beside the passes and is cancelled when
 * they end.
 */
#include "core/scan/listen_loop.hpp"

#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>

#include "core/discovery/discover_units.hpp"
#include "core/scan/adapter_watch.hpp"

namespace korvo {
namespace {

asio::awaitable<void> listening_passes(std::optional<Ipv4> chosen, AdapterLister list,
                                       std::shared_ptr<ScanSession> session, ScanSettings settings) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + settings.listen_duration;
    for (;;) {
        if (co_await wait_for_stop(session->stop_signal(), Clock::now() + settings.listen_pause)) {
            co_return;
        }
        // Checked only between passes: with a duration of 1800 s and a pause of 10 s, a pass begun
        // at 1799 s still runs, and the event follows after another pause.
        if (Clock::now() >= deadline) {
            session->emit(ListenEndedEvent{});
            co_return;
        }
        // One listing feeds both the search and the local networks, so the two agree.
        const std::vector<Adapter> adapters = list();
        std::vector<Ipv4> addresses;
        for (const auto& adapter : search_adapters(adapters, chosen)) {
            addresses.push_back(adapter.ip);
        }
        session->renew_local_networks(local_networks(adapters));
        session->recheck_unsettled();
        // Failures of listening passes are reported nowhere; a stop ends the pass at once.
        co_await discover_units(addresses, settings.discovery_window, session);
    }
}

}  // namespace

asio::awaitable<void> listen_loop(std::optional<Ipv4> chosen, AdapterLister list, std::shared_ptr<ScanSession> session,
                                  ScanSettings settings) {
    using namespace asio::experimental::awaitable_operators;
    // Named values, for g++ 12 (see base/runtime/as_values.hpp).
    asio::awaitable<void> watching = watch_adapters(list, session, settings.adapter_check_interval);
    // Moves list and session away, so it must come after the watch has been given its copies.
    asio::awaitable<void> passes = listening_passes(chosen, std::move(list), std::move(session), settings);
    co_await (std::move(passes) || std::move(watching));
}

}  // namespace korvo
