#pragma once
// The small HTTP/1.0 client that talks to units.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "core/probe/http_reply.hpp"
#include "core/probe/probe_settings.hpp"

namespace korvo {

// One GET over a fresh connection, closed before the call returns in every outcome (also when the
// awaiting task is abandoned).
asio::awaitable<ProbeResult> http_get(Ipv4 address, std::uint16_t port, std::string path, Duration connect_timeout,
                                      Duration exchange_timeout, Duration patience = shortage_patience);

// http_get with one more attempt, at twice the exchange time-out, after a Timeout.
asio::awaitable<ProbeResult> http_get_retrying(ProbeSettings settings, Ipv4 address, std::string path);

}  // namespace korvo
