// Asio's async_connect polls the socket once it is writable before asking for the outcome. Here
// the socket is opened through Asio, made non-blocking once (Asio then knows it is, and its waits,
// sends and receives make no ioctl of their own), connected directly, and awaited for writability,
// after which SO_ERROR holds the outcome. A socket opened with SOCK_NONBLOCK and handed to Asio
// would save nothing: Asio would still make its own ioctl before the first wait, and since it
// cannot know such a descriptor is not shared, it removes it from the epoll set with a call of
// its own before closing it.

#include "platform/tcp_connect.hpp"

#include <sys/socket.h>

#include <cerrno>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo {

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint) {
    std::error_code error;
    socket->open(endpoint.protocol(), error);
    if (!error) {
        socket->non_blocking(true, error);
    }
    if (error) {
        co_return error;
    }
    if (::connect(socket->native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
        co_return std::error_code();
    }
    if (errno != EINPROGRESS) {
        co_return std::error_code(errno, std::system_category());
    }
    const auto [waited] = co_await socket->async_wait(asio::ip::tcp::socket::wait_write,
                                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (waited) {
        co_return waited;
    }
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(socket->native_handle(), SOL_SOCKET, SO_ERROR, &outcome, &size) != 0) {
        co_return std::error_code(errno, std::system_category());
    }
    co_return std::error_code(outcome, std::system_category());
}

}  // namespace korvo
