#pragma once
// Waits for the outcome of non-blocking connects on an epoll set of its own. A sweep starts tens of
// thousands of connects, nearly all refused at once: through Asio's reactor each costs two epoll_ctl
// calls, an ioctl, a deadline timer of its own and a hand-over between the pool's threads. Here a
// connect costs one epoll_ctl; one timer serves every deadline; and the outcomes are harvested in
// batches by one handler on the pool, which resumes the callers on its own thread, so that the
// callers' next connects are harvested by the same loop, as a plain epoll loop would. Only when
// nothing is ready does the harvest stop and leave the set to Asio's reactor, which watches it as
// one descriptor. Connections that succeed are handed to Asio for the exchange.
//
// One poller per io_context, made on first use as an Asio service (Asio's way to attach state to
// an io_context): waits still pending when the io_context is destroyed are discarded with its own
// operations.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "base/common/constants.hpp"
#include "base/runtime/parked_completion.hpp"

namespace korvo {

enum class WaitState : std::uint8_t {
    Free,     // no wait on this descriptor
    Waiting,  // in the epoll set, not yet answered
    Ready,    // answered; the outcome waits to be handed over
};

// The wait on one descriptor. Made once per descriptor number and reused: its address is stable.
struct ConnectWait {
    WaitState state = WaitState::Free;
    std::uint32_t serial = 0;       // which wait on this descriptor number: a late event of an earlier one is ignored
    std::size_t waiting_index = 0;  // place in ConnectPoller::waiting while Waiting
    std::chrono::steady_clock::time_point expiry;
    std::error_code outcome;
    ParkedCompletion completion;
};

struct ConnectPoller : asio::execution_context::service {
    static asio::execution_context::id id;

    explicit ConnectPoller(asio::io_context& context);
    ConnectPoller(const ConnectPoller&) = delete;
    ConnectPoller& operator=(const ConnectPoller&) = delete;
    ~ConnectPoller() override;
    void shutdown() override {}  // the park destroys the handlers still waiting

    asio::io_context& context;
    CompletionPark& park;
    int epoll = -1;                      // the set of connects under way
    asio::posix::stream_descriptor set;  // the set as Asio's reactor watches it while no harvest runs
    asio::steady_timer timer;            // set for the earliest deadline, or later

    std::mutex mutex;                // guards everything below, and the use of set and timer
    std::error_code broken;          // why the set could not be made or watched: new waits end with it
    bool harvesting = false;         // a harvest is queued or running: it takes whatever becomes ready meanwhile
    bool watched = false;            // Asio's reactor is asked to report the set readable
    std::uint64_t watch_serial = 0;  // a watch's handler acts only for the latest watch
    std::uint64_t timer_serial = 0;  // a timer handler acts only for the latest setting
    std::chrono::steady_clock::time_point timer_at = std::chrono::steady_clock::time_point::max();
    std::vector<std::unique_ptr<ConnectWait>> by_descriptor;
    std::vector<ConnectWait*> waiting;
    std::vector<ConnectWait*> ready;
    std::vector<ConnectWait*> running;  // only the one harvest touches it
};

// Registers descriptor, whose non-blocking connect is under way, and returns its wait, now Waiting,
// or Ready when it could not be watched. The caller stores the completion before anyone runs it.
ConnectWait& begin_connect_wait(ConnectPoller& poller, int descriptor, Duration timeout,
                                void (*store)(ConnectPoller&, ConnectWait&, void*), void* handler);

// Ends the wait with operation_aborted if it is still the same wait and not yet answered.
void cancel_connect_wait(ConnectPoller& poller, ConnectWait& wait, std::uint32_t serial);

// Waits until the connect under way on descriptor (non-blocking, EINPROGRESS) has an outcome: no
// error once connected, the connect's error (refused, unreachable), timed_out after timeout, or
// operation_aborted when the handler's cancellation slot is emitted. The descriptor stays the
// caller's, who must keep it open until the wait has ended.
template <class Token>
auto async_wait_connected(ConnectPoller& poller, int descriptor, Duration timeout, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [&poller, descriptor, timeout](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            ConnectWait& wait = begin_connect_wait(
                poller, descriptor, timeout,
                [](ConnectPoller& owner, ConnectWait& registered, void* given) {
                    park_completion(owner.park, registered.completion, std::move(*static_cast<Handler*>(given)));
                },
                &handler);
            // The handler runs on its own executor, which runs this initiation now, so the slot is
            // assigned before any outcome can clear it.
            if (slot.is_connected()) {
                slot.assign([&poller, &wait, serial = wait.serial](asio::cancellation_type type) {
                    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                                 asio::cancellation_type::total)) != asio::cancellation_type::none) {
                        cancel_connect_wait(poller, wait, serial);
                    }
                });
            }
        },
        token);
}

}  // namespace korvo
