#include "base/runtime/socket_deadline.hpp"

#include <system_error>

namespace korvo {

SocketDeadline::SocketDeadline(asio::ip::tcp::socket& socket)
    : timer(socket.get_executor()), watch(std::make_shared<DeadlineWatch>(DeadlineWatch{.socket = &socket})) {}

SocketDeadline::~SocketDeadline() {
    watch->socket = nullptr;
}

void arm_deadline(SocketDeadline& deadline, Duration limit) {
    DeadlineWatch& current = *deadline.watch;
    ++current.phase;
    current.expired = false;
    deadline.timer.expires_after(limit);  // a wait still pending ends as aborted
    // The handler runs on the socket's strand, so it never meets the owner's coroutine half-way.
    deadline.timer.async_wait([watch = deadline.watch, phase = current.phase](const std::error_code& error) {
        if (error || watch->phase != phase || watch->socket == nullptr) {
            return;  // cancelled, re-armed, or the owner has gone
        }
        watch->expired = true;
        std::error_code ignored;
        watch->socket->cancel(ignored);
    });
}

bool deadline_expired(const SocketDeadline& deadline) {
    return deadline.watch->expired;
}

}  // namespace korvo
