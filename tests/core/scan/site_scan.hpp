#pragma once
// Pieces the scan tests share: the scan's answer as a future can hold it, and the adapter of the
// simulated site.

#include <optional>

#include <asio/awaitable.hpp>

#include "base/common/result.hpp"
#include "core/adapters/adapter.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/start_scan.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {

// Futures need a default-constructible value.
using ScanAnswer = std::optional<Result<ScanSummary>>;
inline asio::awaitable<ScanAnswer> answered(asio::awaitable<Result<ScanSummary>> scan) {
    co_return co_await std::move(scan);
}

// The scanner's adapter on the site's link.
inline Adapter site_adapter() {
    const Ipv4 ip = site_scanner_address;
    return Adapter{.name = "scan0", .ip = ip, .prefix = 24, .range = make_ip_range(ip, ip)};
}

}  // namespace korvo::testing
