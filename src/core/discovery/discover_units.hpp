#pragma once
// SSDP discovery: three searches per adapter address within a window; unit answers go to
// report_found.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "core/discovery/constants.hpp"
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

// One byte more than the largest datagram accepted, so that a longer one shows itself.
using ReceiveBuffer = std::array<char, ssdp::receive_buffer + 1>;

// Reads every datagram waiting on socket, a search socket bound to local, up to ssdp::drain_limit,
// and reports the units' answers: what a search does each time its socket is readable.
void drain_answers(asio::ip::udp::socket& socket, Ipv4 local, ReceiveBuffer& buffer,
                   const std::shared_ptr<ScanSession>& session);

}  // namespace korvo
