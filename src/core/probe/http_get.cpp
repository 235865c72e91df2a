#include "core/probe/http_get.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/socket_deadline.hpp"
#include "core/probe/constants.hpp"
#include "platform/tcp_connect.hpp"

namespace korvo {
namespace {

using asio::ip::tcp;
using Exchanged = std::variant<std::string, ProbeError>;  // the reply bytes as received, or why not

std::string build_request(std::string_view path, Ipv4 address) {
    const std::string host = format_ipv4(address);
    std::string request;
    request.reserve(path.size() + host.size() + probe::user_agent.size() + 80);
    request.append("GET ").append(path).append(" HTTP/1.0\r\n");
    request.append("Host: ").append(host).append("\r\n");
    request.append("User-Agent: ").append(probe::user_agent).append("\r\n");
    request.append("Accept: */*\r\n");
    request.append("Connection: close\r\n");
    request.append("\r\n");
    return request;
}

// Writes the whole request, then reads until end of stream, the size bound or a satisfied
// Content-Length. An operation cancelled by the deadline, or one not started because it passed,
// ends the exchange with a Timeout.
asio::awaitable<Exchanged> exchange(tcp::socket* socket, const SocketDeadline* deadline, std::string request) {
    std::string_view unsent = request;
    while (!unsent.empty()) {
        if (deadline_expired(*deadline)) {
            co_return ProbeError::Timeout;
        }
        const auto [error, sent] = co_await socket->async_write_some(asio::buffer(unsent), as_values);
        if (error || sent == 0) {
            co_return deadline_expired(*deadline) ? ProbeError::Timeout : ProbeError::Transfer;
        }
        unsent.remove_prefix(sent);
    }

    std::string reply;
    reply.reserve(probe::reply_initial_capacity);
    std::array<char, probe::receive_chunk> area{};
    ReplyFraming framing;
    for (;;) {
        if (deadline_expired(*deadline)) {
            co_return ProbeError::Timeout;
        }
        const auto [error, received] = co_await socket->async_read_some(asio::buffer(area), as_values);
        if (error == asio::error::eof) {
            break;  // the peer closed or shut down its side: the reply is complete
        }
        if (error) {
            co_return deadline_expired(*deadline) ? ProbeError::Timeout : ProbeError::Transfer;
        }
        reply.append(area.data(), received);
        if (reply.size() > probe::reply_limit || reply_complete(reply, framing)) {
            break;
        }
    }
    co_return reply;
}

bool is_timeout(const ProbeResult& result) {
    const auto* error = std::get_if<ProbeError>(&result);
    return error != nullptr && *error == ProbeError::Timeout;
}

}  // namespace

asio::awaitable<ProbeResult> http_get(Ipv4 address, std::uint16_t port, std::string path, Duration connect_timeout,
                                      Duration exchange_timeout, Duration patience) {
    const auto executor = co_await asio::this_coro::executor;
    if (!runs_on_strand(executor)) {
        // The deadline's handler and this call both touch the socket: they must take turns.
        co_return co_await asio::co_spawn(
            asio::make_strand(executor),
            http_get(address, port, std::move(path), connect_timeout, exchange_timeout, patience), asio::use_awaitable);
    }
    // The socket and its deadline live in this frame, so the connection is closed when the call
    // returns, also when the awaiting task abandons it.
    tcp::socket socket(executor);
    const tcp::endpoint endpoint(asio::ip::address_v4(address.value), port);
    const std::error_code connect_error = co_await tcp_connect(&socket, endpoint, connect_timeout, patience);
    if (connect_error) {
        if (shortage_error(connect_error)) {
            co_return ProbeError::Shortage;
        }
        if (connect_error == asio::error::connection_refused) {
            co_return ProbeError::Refused;
        }
        co_return unreachable_error(connect_error) ? ProbeError::Unreachable : ProbeError::Connect;
    }

    SocketDeadline deadline(socket);
    arm_deadline(deadline, exchange_timeout);
    std::string request = build_request(path, address);
    const Exchanged exchanged = co_await exchange(&socket, &deadline, std::move(request));
    if (const auto* error = std::get_if<ProbeError>(&exchanged)) {
        co_return *error;
    }
    co_return parse_http_reply(std::get<std::string>(exchanged));
}

asio::awaitable<ProbeResult> http_get_retrying(ProbeSettings settings, Ipv4 address, std::string path) {
    for (int attempt = 1;; ++attempt) {
        ProbeResult result = co_await http_get(address, settings.port, path, settings.connect_timeout,
                                               settings.exchange_timeout * attempt, settings.shortage_patience);
        if (!is_timeout(result) || attempt == probe::attempts) {
            co_return result;
        }
    }
}

}  // namespace korvo
