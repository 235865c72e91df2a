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

// A new non-blocking TCP descriptor for family, or -1 with the error.
struct Opened {
    int descriptor = -1;
    int error = 0;
};

Opened open_now(int family) {
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return Opened{descriptor, descriptor < 0 ? errno : 0};
}

// After a shortage: tries again every shortage_retry until a descriptor comes, patience has passed
// or the caller abandons the wait. Apart from open_now, so that the common case costs neither a
// coroutine frame nor a timer.
asio::awaitable<Opened> wait_for_descriptor(asio::any_io_executor executor, int family, Duration patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    Awaited<asio::steady_timer> timer(executor);
    for (;;) {
        const Opened opened = open_now(family);
        const int error = opened.error;
        if (opened.descriptor >= 0 || !descriptor_shortage(error) || std::chrono::steady_clock::now() >= give_up) {
            co_return opened;
        }
        timer.expires_after(shortage_retry);
        const auto [abandoned] = co_await timer.async_wait();
        if (abandoned) {
            co_return Opened{-1, error};
        }
    }
}

}  // namespace

asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint,
                                             Duration timeout, Duration patience) {
    // The poller belongs to the io_context, on which every executor of this program runs.
    const auto pool = pool_executor(socket->get_executor());
    if (!pool) {
        co_return asio::error::operation_not_supported;
    }
    Opened opened = open_now(endpoint.protocol().family());
    if (opened.descriptor < 0 && descriptor_shortage(opened.error)) {
        // A named value, for g++ 12 (see base/runtime/as_values.hpp).
        asio::awaitable<Opened> waiting =
            wait_for_descriptor(socket->get_executor(), endpoint.protocol().family(), patience);
        opened = co_await std::move(waiting);
    }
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

bool shortage_error(const std::error_code& error) {
    return error.category() == asio::error::get_system_category() && descriptor_shortage(error.value());
}

bool unreachable_error(const std::error_code& error) {
    return error.category() == asio::error::get_system_category() &&
           (error.value() == EHOSTUNREACH || error.value() == ENETUNREACH);
}

}  // namespace korvo
