// Windows connects through Asio's own ConnectEx, which completes on the I/O completion port; the
// deadline cancels it. The socket is opened first, apart from the connect, so that a shortage of
// sockets is waited out (see shortage_patience) and never taken for the address's silence.

#include "platform/tcp_connect.hpp"

#include <winsock2.h>

#include <chrono>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/socket_deadline.hpp"

namespace korvo {
namespace {

bool socket_shortage(const std::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory;
}

// Opens *socket for protocol, waiting out a shortage of sockets; the error when none comes, or
// operation_aborted when the caller abandons the wait.
asio::awaitable<std::error_code> open_socket(asio::ip::tcp::socket* socket, asio::ip::tcp protocol, Duration patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    Awaited<asio::steady_timer> timer(socket->get_executor());
    for (;;) {
        std::error_code error;
        socket->open(protocol, error);
        if (!error || !socket_shortage(error) || std::chrono::steady_clock::now() >= give_up) {
            co_return error;
        }
        timer.expires_after(shortage_retry);
        const auto [abandoned] = co_await timer.async_wait();
        if (abandoned) {
            co_return abandoned;
        }
    }
}

}  // namespace

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint,
                                             Duration timeout, Duration patience) {
    if (const std::error_code opened = co_await open_socket(socket, endpoint.protocol(), patience)) {
        co_return opened;
    }
    SocketDeadline deadline(*socket);
    arm_deadline(deadline, timeout);
    const auto [error] = co_await socket->async_connect(endpoint, as_values);
    if (error && deadline_expired(deadline)) {
        co_return asio::error::timed_out;
    }
    co_return error;
}

bool shortage_error(const std::error_code& error) {
    return socket_shortage(error);
}

bool unreachable_error(const std::error_code& error) {
    // Asio turns the completion's ERROR_HOST_UNREACHABLE and ERROR_NETWORK_UNREACHABLE into the
    // Winsock codes; both forms are taken, in case a connect fails before it is queued.
    if (error.category() != asio::error::get_system_category()) {
        return false;
    }
    switch (error.value()) {
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case ERROR_HOST_UNREACHABLE:
        case ERROR_NETWORK_UNREACHABLE: return true;
        default: return false;
    }
}

}  // namespace korvo
