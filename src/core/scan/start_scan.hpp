#pragma once
// One scan from start to summary: range, adapters, discovery and sweep side by side, settling,
// and the optional listening phase.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/common/result.hpp"
#include "core/adapters/adapter.hpp"
#include "core/probe/probe_settings.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/constants.hpp"
#include "core/scan/scan_state.hpp"
#include "core/scan/scan_summary.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/scan_session.hpp"
#include "core/sweep/sweep_range.hpp"

namespace korvo {

struct ScanSettings {
    SweepSettings sweep;
    ProbeSettings identify;
    Duration discovery_window = scan::discovery_window;
    Duration listen_pause = scan::listen_pause;
    Duration listen_duration = scan::listen_duration;
    Duration identify_wait = scan::identify_wait;
    Duration adapter_check_interval = scan::adapter_check_interval;
    Duration delivery_wait = scan::delivery_wait;
};

struct StartScanArgs {
    std::optional<RangePlan> range;  // none: discovery alone
    std::optional<Ipv4> adapter;     // the one chosen; it only decides whether a virtual one is searched
    bool listen = false;
    bool discovery = true;  // false: no SSDP search and no listening, only the range's sweep
};

// The command: the fixed settings and the machine's adapters.
asio::awaitable<Result<ScanSummary>> start_scan(ScanState& state, StartScanArgs args, EventSink sink);

// The adapters of this computer as they are now; asked again on every listening pass, and while a
// unit is not reachable.
using AdapterLister = std::function<std::vector<Adapter>()>;

// The same with given settings and adapters; for tests, never reachable from a command.
asio::awaitable<Result<ScanSummary>> start_scan_with(ScanState& state, StartScanArgs args, EventSink sink,
                                                     ScanSettings settings, std::vector<Adapter> adapters);
asio::awaitable<Result<ScanSummary>> start_scan_with(ScanState& state, StartScanArgs args, EventSink sink,
                                                     ScanSettings settings, AdapterLister adapters);

// Every non-virtual adapter, plus a virtual one only when it is the one chosen in the page.
struct SearchAdapter {
    std::string name;
    Ipv4 ip;
    std::uint8_t prefix = 0;
};
std::vector<SearchAdapter> search_adapters(const std::vector<Adapter>& adapters, std::optional<Ipv4> chosen);

// Every listed adapter's network, virtual ones too: a unit within any of them can be reached.
std::vector<Ipv4Network> local_networks(const std::vector<Adapter>& adapters);

}  // namespace korvo
