#pragma once
// Opening a TCP connection with as few system calls as the system allows, since a sweep opens tens
// of thousands. One implementation per system, as a sibling file under platform/<system>/, chosen
// by the build.

#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/common/constants.hpp"

namespace korvo {

// A descriptor the process cannot open just now (its own limit or the system's, or no memory for a
// socket) is the scanner's own shortage, not the address's silence: the connect waits for one,
// trying again every shortage_retry, and gives the shortage back only after shortage_patience
// without one. The connect time-out starts once the descriptor is open.
inline constexpr Duration shortage_retry = 25ms;
inline constexpr Duration shortage_patience = 60s;

// Opens *socket (which must be closed) connected to endpoint; no error once connected, timed_out
// when timeout passes first, operation_aborted when the awaiting task abandons the call, the
// shortage (see shortage_error) when no descriptor came within patience. Call it on a strand (see
// runs_on_strand). The socket outlives the call: the caller awaits it.
asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint,
                                             Duration timeout, Duration patience = shortage_patience);

// Whether a connect's error is the process's own shortage of descriptors: the address was not
// checked, which says nothing of it.
bool shortage_error(const std::error_code& error);

// Whether a connect's error says this computer has no way to the address: no route to it, or a
// router on the way answered that the host or its network cannot be reached. A time-out, a refusal
// or a shortage never does.
bool unreachable_error(const std::error_code& error);

}  // namespace korvo
