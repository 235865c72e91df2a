#include "platform/linux/connect_poller.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "platform/linux/errno_error.hpp"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;

// Outcomes taken from the set per epoll_wait: a sweep keeps 64 connects in flight.
constexpr std::size_t events_per_wait = 64;

std::uint64_t event_tag(int descriptor, std::uint32_t serial) {
    return (std::uint64_t{serial} << 32U) | static_cast<std::uint32_t>(descriptor);
}

// Moves a Waiting wait to the ready list with its outcome; the caller holds the mutex.
void finish_wait(ConnectPoller& poller, ConnectWait& wait, std::error_code outcome) {
    ConnectWait* last = poller.waiting.back();
    poller.waiting[wait.waiting_index] = last;
    last->waiting_index = wait.waiting_index;
    poller.waiting.pop_back();
    wait.state = WaitState::Ready;
    wait.outcome = outcome;
    poller.ready.push_back(&wait);
}

std::error_code connect_outcome(int descriptor) {
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &outcome, &size) != 0) {
        return errno_error();
    }
    return {outcome, asio::error::get_system_category()};
}

void harvest(ConnectPoller& poller);

// Queues a harvest for what is ready, unless one is queued or running; the caller holds the mutex.
void request_harvest(ConnectPoller& poller) {
    if (poller.ready.empty() || poller.harvesting) {
        return;
    }
    poller.harvesting = true;
    asio::post(poller.context, [&poller] { harvest(poller); });
}

// Hands the set to Asio's reactor and asks it to report the set readable; the caller holds the mutex.
void watch_set(ConnectPoller& poller) {
    if (!poller.set.is_open()) {
        std::error_code error;
        poller.set.assign(poller.epoll, error);
        if (error) {
            poller.broken = error;  // new waits fail at once; those under way end at their deadline
            return;
        }
    }
    const std::uint64_t serial = ++poller.watch_serial;
    poller.watched = true;
    poller.set.async_wait(asio::posix::stream_descriptor::wait_read, [&poller, serial](const std::error_code& error) {
        std::unique_lock lock(poller.mutex);
        if (error || serial != poller.watch_serial) {
            return;  // taken back by a harvest, or shut down
        }
        poller.watched = false;
        if (poller.harvesting) {
            return;  // the running harvest looks at the set before it stops
        }
        poller.harvesting = true;
        lock.unlock();
        harvest(poller);
    });
}

// Takes the set back from Asio's reactor, which would otherwise wake for every connect that ends
// while a harvest runs; the caller holds the mutex.
void unwatch_set(ConnectPoller& poller) {
    if (poller.set.is_open()) {
        poller.set.release();  // a wait still pending ends as aborted
    }
    ++poller.watch_serial;
    poller.watched = false;
}

void on_timer(ConnectPoller& poller, std::uint64_t serial, const std::error_code& error);

// Sets the timer for when; the caller holds the mutex.
void set_timer(ConnectPoller& poller, Clock::time_point when) {
    poller.timer_at = when;
    const std::uint64_t serial = ++poller.timer_serial;
    poller.timer.expires_at(when);  // a wait still pending ends as aborted, or finds itself outdated
    poller.timer.async_wait([&poller, serial](const std::error_code& error) { on_timer(poller, serial, error); });
}

// Ends the waits whose deadline has passed and sets the timer for the earliest of the others. The
// timer is not moved when a wait ends early: it fires at the old deadline, finds nothing due and is
// set again, which costs far less than setting it for every connect.
void on_timer(ConnectPoller& poller, std::uint64_t serial, const std::error_code& error) {
    const std::scoped_lock lock(poller.mutex);
    if (error || serial != poller.timer_serial) {
        return;
    }
    poller.timer_at = Clock::time_point::max();
    const auto now = Clock::now();
    auto earliest = Clock::time_point::max();
    // Few waits are pending at once (a sweep keeps 64), so a scan is cheaper than a heap.
    for (std::size_t i = 0; i < poller.waiting.size();) {
        ConnectWait& wait = *poller.waiting[i];
        if (wait.expiry <= now) {
            finish_wait(poller, wait, asio::error::timed_out);  // moves the last one into place i
        } else {
            earliest = std::min(earliest, wait.expiry);
            ++i;
        }
    }
    if (earliest != Clock::time_point::max()) {
        set_timer(poller, earliest);
    }
    request_harvest(poller);
}

// Takes every answered connect from the set and runs the callers' completions, as long as any are
// ready: the callers resume on this thread and start their next connects, whose outcomes the next
// round takes. When nothing is ready it hands the set back to Asio's reactor, looking once more after
// doing so, since an outcome that came just before would not be reported. One harvest at a time.
void harvest(ConnectPoller& poller) {
    std::array<epoll_event, events_per_wait> events{};
    std::unique_lock lock(poller.mutex);
    for (;;) {
        lock.unlock();
        const int count = ::epoll_wait(poller.epoll, events.data(), static_cast<int>(events.size()), 0);
        lock.lock();
        for (int i = 0; i < count; ++i) {
            const std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
            const auto descriptor = static_cast<std::size_t>(tag & 0xFFFFFFFFU);
            const auto serial = static_cast<std::uint32_t>(tag >> 32U);
            ConnectWait& wait = *poller.by_descriptor[descriptor];
            // Only a wait still Waiting has its descriptor open: its caller closes it after resuming.
            if (wait.state == WaitState::Waiting && wait.serial == serial) {
                finish_wait(poller, wait, connect_outcome(static_cast<int>(descriptor)));
            }
        }
        if (poller.ready.empty()) {
            if (!poller.watched && !poller.broken) {
                watch_set(poller);
                continue;
            }
            poller.harvesting = false;
            return;
        }
        unwatch_set(poller);
        std::swap(poller.ready, poller.running);
        for (ConnectWait* wait : poller.running) {
            wait->state = WaitState::Free;  // its caller, resumed below, may wait on the descriptor anew
        }
        lock.unlock();
        for (ConnectWait* wait : poller.running) {
            wait->completion.run(wait->completion, wait->outcome);
        }
        poller.running.clear();
        lock.lock();
    }
}

}  // namespace

asio::execution_context::id ConnectPoller::id;

ConnectPoller::ConnectPoller(asio::io_context& io_context)
    : asio::execution_context::service(io_context),
      context(io_context),
      park(asio::use_service<CompletionPark>(io_context)),
      set(io_context),
      timer(io_context) {
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        broken = errno_error();
    }
}

ConnectPoller::~ConnectPoller() {
    if (set.is_open()) {
        set.release();
    }
    if (epoll >= 0) {
        ::close(epoll);
    }
}

ConnectWait& begin_connect_wait(ConnectPoller& poller, int descriptor, Duration timeout,
                                void (*store)(ConnectPoller&, ConnectWait&, void*), void* handler) {
    const auto expiry = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    const std::scoped_lock lock(poller.mutex);
    const auto index = static_cast<std::size_t>(descriptor);
    if (index >= poller.by_descriptor.size()) {
        poller.by_descriptor.resize(index + 1);
    }
    auto& slot = poller.by_descriptor[index];
    if (!slot) {
        slot = std::make_unique<ConnectWait>();
    }
    ConnectWait& wait = *slot;
    ++wait.serial;
    store(poller, wait, handler);
    wait.expiry = expiry;
    wait.state = WaitState::Waiting;
    wait.waiting_index = poller.waiting.size();
    poller.waiting.push_back(&wait);

    std::error_code failed = poller.broken;
    if (!failed) {
        // One-shot: the outcome is reported once; closing the descriptor takes it out of the set.
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLONESHOT;
        event.data.u64 = event_tag(descriptor, wait.serial);
        if (::epoll_ctl(poller.epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            failed = errno_error();
        }
    }
    if (failed) {
        finish_wait(poller, wait, failed);
        request_harvest(poller);
        return wait;
    }
    if (expiry < poller.timer_at) {
        set_timer(poller, expiry);
    }
    if (!poller.watched && !poller.harvesting) {
        watch_set(poller);
    }
    return wait;
}

void cancel_connect_wait(ConnectPoller& poller, ConnectWait& wait, std::uint32_t serial) {
    const std::scoped_lock lock(poller.mutex);
    if (wait.state == WaitState::Waiting && wait.serial == serial) {
        finish_wait(poller, wait, asio::error::operation_aborted);
        request_harvest(poller);
    }
}

}  // namespace korvo
