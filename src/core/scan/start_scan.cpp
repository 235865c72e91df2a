#include "core/scan/start_scan.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <tuple>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "core/discovery/discover_units.hpp"
#include "core/identify/identify_unit.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/adapter_watch.hpp"
#include "core/scan/listen_loop.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

std::string label(const SearchAdapter& adapter) {
    return adapter.name + " (" + format_ipv4(adapter.ip) + ")";
}

// Requesting the previous scan's stop ends it exactly as stop_scan would.
void register_scan(ScanState& state, std::shared_ptr<StopSignal> stop) {
    std::lock_guard lock(state.mutex);
    if (state.current) {
        request_stop(*state.current);
    }
    state.current = std::move(stop);
}

// Only this scan's own stop is cleared: a newer scan may have registered its stop meanwhile.
void release_scan(ScanState& state, const std::shared_ptr<StopSignal>& stop) {
    std::lock_guard lock(state.mutex);
    if (state.current == stop) {
        state.current.reset();
    }
}

struct Searched {
    std::vector<SearchFailure> failures;
    SweepCounts counts;
};

// Discovery and the sweep side by side, then the wait for the identifications they started.
asio::awaitable<Searched> search_and_settle(std::shared_ptr<ScanSession> session, std::vector<Ipv4> addresses,
                                            ScanSettings settings, std::optional<RangePlan> range);

asio::awaitable<SweepCounts> sweep_if_ranged(std::shared_ptr<ScanSession> session, SweepSettings settings,
                                             std::optional<RangePlan> range) {
    if (!range) {
        co_return SweepCounts{};
    }
    std::vector<AddressSpan> spans;
    for (const IpRange& part : range->ranges) {
        spans.push_back({part.first.value, part.count});
    }
    co_return co_await sweep_spans(std::move(session), settings, std::move(spans));
}

asio::awaitable<Searched> search_and_settle(std::shared_ptr<ScanSession> session, std::vector<Ipv4> addresses,
                                            ScanSettings settings, std::optional<RangePlan> range) {
    using namespace asio::experimental::awaitable_operators;
    auto searches = co_await (discover_units(std::move(addresses), settings.discovery_window, session) &&
                              sweep_if_ranged(session, settings.sweep, range));
    co_await session->wait_for_identifications(settings.identify_wait);
    co_return Searched{std::move(std::get<0>(searches).failures), std::get<1>(searches)};
}

// Per search adapter's network, in adapter order, the units discovery heard there that have no
// address in the range: the range missed them.
std::vector<OutsideRange> outside_range(const std::unordered_map<std::string, Device>& devices,
                                        const std::vector<SearchAdapter>& adapters, const RangePlan& range) {
    std::vector<OutsideRange> outside;
    for (const auto& adapter : adapters) {
        const Ipv4Network network = network_of({adapter.ip, adapter.prefix});
        if (std::any_of(outside.begin(), outside.end(), [&](const OutsideRange& o) { return o.network == network; })) {
            continue;
        }
        outside.push_back({network, 0});
    }
    for (const auto& [key, device] : devices) {
        const auto in_range = [&](Ipv4 address) { return plan_contains(range, address); };
        if (!device.by_discovery || std::any_of(device.ips.begin(), device.ips.end(), in_range)) {
            continue;
        }
        const auto heard = std::find_if(outside.begin(), outside.end(), [&](const OutsideRange& o) {
            return std::any_of(device.ips.begin(), device.ips.end(),
                               [&](Ipv4 address) { return contains(o.network, address); });
        });
        if (heard != outside.end()) {
            ++heard->units;
        }
    }
    std::erase_if(outside, [](const OutsideRange& o) { return o.units == 0; });
    return outside;
}

// The summary, and the number of event batches behind its counts.
std::pair<ScanSummary, std::uint64_t> make_summary(ScanSession& session, const std::vector<SearchAdapter>& adapters,
                                                   const std::optional<RangePlan>& range,
                                                   const std::vector<SearchFailure>& failures, SweepCounts counts,
                                                   Clock::time_point start, bool listening) {
    // Every change counted has its batch queued by the time the table is read.
    auto [summary, events] = session.read_table([&](const DeviceTable& table) {
        const auto& devices = table.devices();
        const auto count = [&](bool Device::*flag) {
            return static_cast<std::uint32_t>(
                std::count_if(devices.begin(), devices.end(), [&](const auto& entry) { return entry.second.*flag; }));
        };
        ScanSummary counted;
        counted.found = static_cast<std::uint32_t>(devices.size());
        counted.starting = count(&Device::starting);
        counted.unreachable = count(&Device::unreachable);
        if (range) {
            counted.outside_range = outside_range(devices, adapters, *range);
        }
        return counted;
    });
    summary.scanned = counts.scanned;
    summary.total = counts.total;
    summary.elapsed_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    summary.cancelled = session.stopped();
    for (const auto& adapter : adapters) {
        const bool failed = std::any_of(failures.begin(), failures.end(),
                                        [&](const SearchFailure& failure) { return failure.address == adapter.ip; });
        if (!failed) {
            summary.searched.push_back(label(adapter));
        }
    }
    for (const auto& failure : failures) {
        const auto adapter = std::find_if(adapters.begin(), adapters.end(), [&](const SearchAdapter& candidate) {
            return candidate.ip == failure.address;
        });
        const std::string name = adapter != adapters.end() ? label(*adapter) : format_ipv4(failure.address);
        summary.search_errors.push_back(name + ": " + failure.error);
    }
    summary.listening = listening;
    summary.not_checked = counts.not_checked;
    return {std::move(summary), events};
}

}  // namespace

std::vector<SearchAdapter> search_adapters(const std::vector<Adapter>& adapters, std::optional<Ipv4> chosen) {
    std::vector<SearchAdapter> kept;
    for (const auto& adapter : adapters) {
        if (!adapter.is_virtual || adapter.ip == chosen) {
            kept.push_back({adapter.name, adapter.ip, adapter.prefix});
        }
    }
    return kept;
}

std::vector<Ipv4Network> local_networks(const std::vector<Adapter>& adapters) {
    std::vector<Ipv4Network> networks;
    for (const auto& adapter : adapters) {
        networks.push_back({adapter.ip, adapter.prefix});
    }
    return networks;
}

// These two only choose the adapters: plain functions handing over the scan's own coroutine, which
// keeps its arguments in its frame.
asio::awaitable<Result<ScanSummary>> start_scan(ScanState& state, StartScanArgs args, EventSink sink) {
    return start_scan_with(state, std::move(args), std::move(sink), ScanSettings{}, AdapterLister(list_adapters));
}

asio::awaitable<Result<ScanSummary>> start_scan_with(ScanState& state, StartScanArgs args, EventSink sink,
                                                     ScanSettings settings, std::vector<Adapter> adapters) {
    AdapterLister fixed = [adapters = std::move(adapters)] { return adapters; };
    return start_scan_with(state, std::move(args), std::move(sink), settings, std::move(fixed));
}

asio::awaitable<Result<ScanSummary>> start_scan_with(ScanState& state, StartScanArgs args, EventSink sink,
                                                     ScanSettings settings, AdapterLister list) {
    using namespace asio::experimental::awaitable_operators;

    const std::optional<Ipv4> chosen = args.adapter;
    const std::vector<Adapter> adapters = list();
    // Without discovery no adapter is searched, so none is named as searched or failed.
    const auto searched_adapters = args.discovery ? search_adapters(adapters, chosen) : std::vector<SearchAdapter>();
    std::vector<Ipv4> addresses;
    for (const auto& adapter : searched_adapters) {
        addresses.push_back(adapter.ip);
    }

    std::shared_ptr<StopSignal> stop = make_stop_signal();
    register_scan(state, stop);

    const auto executor = co_await asio::this_coro::executor;
    auto session = make_scan_session(settings.identify, stop, std::move(sink), executor, identify_unit);
    session->set_local_networks(local_networks(adapters));
    const auto start = Clock::now();

    // The adapters are watched while the scan searches and settles; the watch ends with them.
    asio::awaitable<Searched> searching = search_and_settle(session, addresses, settings, args.range);
    asio::awaitable<void> watching = watch_adapters(list, session, settings.adapter_check_interval);
    auto outcome = co_await (std::move(searching) || std::move(watching));
    Searched searched = std::move(std::get<0>(outcome));
    const std::vector<SearchFailure> failures = std::move(searched.failures);
    const SweepCounts counts = searched.counts;

    // Units whose identification outlasted the settling are reported with what is known, so that
    // the answer's count holds every unit that gave its MAC.
    session->report_answering_slowly();

    // Listening lists the adapters anew on every pass: with none now, a cable plugged in later
    // still finds the units.
    const bool listening = args.listen && args.discovery && !session->stopped();
    if (listening) {
        asio::co_spawn(executor, listen_loop(chosen, std::move(list), session, settings), asio::detached);
    }

    auto [summary, events] = make_summary(*session, searched_adapters, args.range, failures, counts, start, listening);
    co_await session->wait_for_delivery(events, settings.delivery_wait);

    // While listening the stop stays registered so that stop_scan can end the listening phase.
    if (!listening) {
        release_scan(state, stop);
    }
    co_return summary;
}

}  // namespace korvo
