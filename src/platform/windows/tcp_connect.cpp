// Windows connects through Asio's own ConnectEx, which completes on the I/O completion port; the
// deadline cancels it.

#include "platform/tcp_connect.hpp"

#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/socket_deadline.hpp"

namespace korvo {

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint,
                                             Duration timeout) {
    SocketDeadline deadline(*socket);
    arm_deadline(deadline, timeout);
    const auto [error] = co_await socket->async_connect(endpoint, as_values);
    if (error && deadline_expired(deadline)) {
        co_return asio::error::timed_out;
    }
    co_return error;
}

}  // namespace korvo
