#pragma once
// SSDP discovery: three searches per adapter address within a window; unit answers go to
// report_found.

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "core/session/scan_session.hpp"

namespace korvo {

struct SearchFailure {
    Ipv4 address;
    std::string error;  // the system's description, then " (os error N)"
};

// A socket that searched, with the receive buffer the system granted it, in bytes as the system
// reports it (Linux reports twice the usable size).
struct SearchSocket {
    Ipv4 address;
    int receive_buffer = 0;
};

struct DiscoveryResult {
    std::vector<SearchFailure> failures;  // in the given order
    std::vector<SearchSocket> searched;   // in the given order
};

// Searches on every given address at once for the window W; returns the addresses that could not
// be used and the sockets of those that were.
asio::awaitable<DiscoveryResult> discover_units(std::vector<Ipv4> addresses, Duration window,
                                                std::shared_ptr<ScanSession> session);

}  // namespace korvo
