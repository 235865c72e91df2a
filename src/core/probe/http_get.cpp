#include "core/probe/http_get.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/with_timeout.hpp"

namespace korvo {
namespace {

using asio::ip::tcp;
using Exchanged = std::variant<std::string, ProbeError>;  // the reply bytes as received, or why not

constexpr auto as_values = asio::experimental::as_tuple(asio::use_awaitable);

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
// Content-Length. The socket belongs to this coroutine, so the connection is closed when it
// returns, also when it was cancelled at the exchange deadline.
asio::awaitable<Exchanged> exchange(tcp::socket socket, std::string request) {
    std::string_view unsent = request;
    while (!unsent.empty()) {
        const auto [error, sent] = co_await socket.async_write_some(asio::buffer(unsent), as_values);
        if (error || sent == 0) {
            co_return ProbeError::Transfer;
        }
        unsent.remove_prefix(sent);
    }

    std::string reply;
    reply.reserve(probe::reply_initial_capacity);
    std::array<char, probe::receive_chunk> area{};
    ReplyFraming framing;
    for (;;) {
        const auto [error, received] = co_await socket.async_read_some(asio::buffer(area), as_values);
        if (error == asio::error::eof) {
            break;  // the peer closed or shut down its side: the reply is complete
        }
        if (error) {
            co_return ProbeError::Transfer;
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
                                      Duration exchange_timeout) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const tcp::endpoint endpoint(asio::ip::address_v4(address.value), port);
    auto connect = socket.async_connect(endpoint, as_values);
    const auto connected = co_await with_timeout(std::move(connect), connect_timeout);
    if (!connected || std::get<0>(*connected)) {
        co_return ProbeError::Connect;
    }

    std::string request = build_request(path, address);
    auto operation = exchange(std::move(socket), std::move(request));
    auto exchanged = co_await with_timeout(std::move(operation), exchange_timeout);
    if (!exchanged) {
        co_return ProbeError::Timeout;
    }
    if (const auto* error = std::get_if<ProbeError>(&*exchanged)) {
        co_return *error;
    }
    co_return parse_http_reply(std::get<std::string>(*exchanged));
}

asio::awaitable<ProbeResult> http_get_retrying(ProbeSettings settings, Ipv4 address, std::string path) {
    for (int attempt = 1;; ++attempt) {
        ProbeResult result = co_await http_get(address, settings.port, path, settings.connect_timeout,
                                               settings.exchange_timeout * attempt);
        if (!is_timeout(result) || attempt == probe::attempts) {
            co_return result;
        }
    }
}

}  // namespace korvo
