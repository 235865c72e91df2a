#pragma once
// The small HTTP/1.0 client that talks to units.

#include <cstdint>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/common/ipv4.hpp"
#include "core/probe/probe_settings.hpp"

namespace korvo {

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // UTF-8, invalid sequences replaced
    bool operator==(const HttpReply&) const = default;
};

// Connect: no connection; Timeout: connected but the exchange did not finish in time; Transfer:
// send or receive failed, or the reply is not parsable.
enum class ProbeError { Connect, Timeout, Transfer };

using ProbeResult = std::variant<HttpReply, ProbeError>;

// One GET over a fresh connection, closed before the call returns in every outcome (also when the
// awaiting task is abandoned).
asio::awaitable<ProbeResult> http_get(Ipv4 address, std::uint16_t port, std::string path, Duration connect_timeout,
                                      Duration exchange_timeout);

// http_get with one more attempt, at twice the exchange time-out, after a Timeout.
asio::awaitable<ProbeResult> http_get_retrying(ProbeSettings settings, Ipv4 address, std::string path);

}  // namespace korvo
