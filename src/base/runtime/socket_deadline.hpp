#pragma once
// A deadline for what one socket waits for: one timer, armed anew for each phase of a call, whose
// expiry cancels the socket's pending operation. Cheaper than racing every operation against a
// timer with `||` (no coroutines spawned, no parallel group), which counts in a sweep of thousands of
// short calls. The call's coroutine and the timer's handler both touch the socket, so the socket
// must be made with the executor of a strand (see runs_on_strand); the timer takes the socket's.

#include <cstdint>
#include <memory>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "base/common/constants.hpp"

namespace korvo {

// Shared by the deadline's owner and the timer's handler, which may still be queued when the owner
// has gone.
struct DeadlineWatch {
    asio::ip::tcp::socket* socket = nullptr;  // null once the owner has gone
    std::uint64_t phase = 0;                  // a handler acts only in the phase it was armed for
    bool expired = false;
};

struct SocketDeadline {
    explicit SocketDeadline(asio::ip::tcp::socket& socket);
    SocketDeadline(const SocketDeadline&) = delete;
    SocketDeadline& operator=(const SocketDeadline&) = delete;
    ~SocketDeadline();  // a handler still queued then touches nothing

    asio::steady_timer timer;
    std::shared_ptr<DeadlineWatch> watch;
};

// Starts a phase that expires after limit; an expiry of the previous phase no longer counts.
void arm_deadline(SocketDeadline& deadline, Duration limit);

// True once the current phase has expired: the operation pending then was cancelled, and no other
// should be started in this phase.
bool deadline_expired(const SocketDeadline& deadline);

}  // namespace korvo
