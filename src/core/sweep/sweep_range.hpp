#pragma once
// The address sweep: every address of a range asked for /api/mac by at most 64 workers; addresses
// on an adapter's own link that the system's neighbour resolution proves absent are counted
// without a probe.

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "core/probe/constants.hpp"
#include "core/session/scan_session.hpp"
#include "core/sweep/constants.hpp"
#include "core/sweep/on_link_resolution.hpp"
#include "platform/tcp_connect.hpp"

namespace korvo {

struct SweepSettings {
    Duration connect_timeout = probe::connect_timeout;
    Duration exchange_timeout = probe::exchange_timeout;
    std::uint32_t concurrency = sweep::concurrency;
    std::uint16_t port = probe::port;
    Duration shortage_patience = korvo::shortage_patience;  // see tcp_connect.hpp
};

struct SweepCounts {
    std::uint32_t scanned = 0;
    std::uint32_t total = 0;
    // Of scanned, the addresses that could not be checked: the process had no descriptor for their
    // connection even after waiting. Never counted as silent.
    std::uint32_t not_checked = 0;
};

// Returns when every address has been probed or settled absent by the system's neighbour
// resolution, or soon after the stop is set: the probes under way are then abandoned, their
// connections closed.
asio::awaitable<SweepCounts> sweep_range(std::shared_ptr<ScanSession> session, SweepSettings settings, Ipv4 first,
                                         Ipv4 last);

// The same over several ranges in one sweep: ascending spans that do not overlap, counted together.
asio::awaitable<SweepCounts> sweep_spans(std::shared_ptr<ScanSession> session, SweepSettings settings,
                                         std::vector<AddressSpan> spans);

}  // namespace korvo
