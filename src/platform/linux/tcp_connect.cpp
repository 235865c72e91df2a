// The connect is made on a descriptor opened non-blocking, and its outcome awaited on the poller's
// epoll set with the poller's deadline (see connect_poller.hpp): no Asio reactor registration, no
// ioctl and no timer for an address that refuses or never answers. Only a connected descriptor is
// handed to the socket, which registers it with Asio for the exchange.

#include "platform/tcp_connect.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/runtime.hpp"
#include "platform/linux/connect_poller.hpp"
#include "platform/linux/errno_error.hpp"

namespace korvo {
namespace {

// Closes the descriptor unless it was handed on, also when the waiting coroutine is destroyed.
struct OwnedDescriptor {
    explicit OwnedDescriptor(int descriptor) : value(descriptor) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
        if (value >= 0) {
            ::close(value);
        }
    }
    int value;
};

bool descriptor_shortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A new non-blocking TCP descriptor for family, waiting out a shortage of descriptors (see
// shortage_patience); -1 with the error when none comes, or when the caller abandons the wait.
struct Opened {
    int descriptor = -1;
    int error = 0;
};

asio::awaitable<Opened> open_descriptor(asio::any_io_executor executor, int family) {
    const auto give_up = std::chrono::steady_clock::now() + shortage_patience;
    asio::steady_timer timer(executor);
    for (;;) {
        const int descriptor = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        const int error = errno;
        if (descriptor >= 0 || !descriptor_shortage(error) || std::chrono::steady_clock::now() >= give_up) {
            co_return Opened{descriptor, error};
        }
        timer.expires_after(shortage_retry);
        const auto [abandoned] = co_await timer.async_wait(as_values);
        if (abandoned) {
            co_return Opened{-1, error};
        }
    }
}

}  // namespace

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint,
                                             Duration timeout) {
    // The poller belongs to the io_context, on which every executor of this program runs.
    const auto pool = pool_executor(socket->get_executor());
    if (!pool) {
        co_return asio::error::operation_not_supported;
    }
    const Opened opened = co_await open_descriptor(socket->get_executor(), endpoint.protocol().family());
    OwnedDescriptor descriptor(opened.descriptor);
    if (descriptor.value < 0) {
        co_return std::error_code(opened.error, asio::error::get_system_category());
    }
    if (::connect(descriptor.value, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
        if (errno != EINPROGRESS) {
            co_return errno_error();
        }
        ConnectPoller& poller = asio::use_service<ConnectPoller>(pool->context());
        const auto [outcome] = co_await async_wait_connected(poller, descriptor.value, timeout, as_values);
        if (outcome) {
            co_return outcome;
        }
    }
    std::error_code error;
    socket->assign(endpoint.protocol(), descriptor.value, error);
    if (!error) {
        descriptor.value = -1;  // the socket owns it now
    }
    co_return error;
}

bool unreachable_error(const std::error_code& error) {
    return error.category() == asio::error::get_system_category() &&
           (error.value() == EHOSTUNREACH || error.value() == ENETUNREACH);
}

}  // namespace korvo
