// Windows connects through Asio's own ConnectEx, which completes on the I/O completion port.

#include "platform/tcp_connect.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo {

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint) {
    const auto [error] = co_await socket->async_connect(endpoint, asio::experimental::as_tuple(asio::use_awaitable));
    co_return error;
}

}  // namespace korvo
