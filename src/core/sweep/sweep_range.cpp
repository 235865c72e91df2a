#include "core/sweep/sweep_range.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/as_values.hpp"
#include "base/runtime/bounded_queue.hpp"
#include "core/probe/constants.hpp"
#include "core/probe/http_get.hpp"
#include "core/session/stop_signal.hpp"
#include "core/sweep/constants.hpp"
#include "core/sweep/on_link_resolution.hpp"

namespace korvo {

namespace {

using Clock = std::chrono::steady_clock;

// What reaches the loop: one address's outcome.
struct SweepMessage {
    Ipv4 address;
    std::optional<MacAnswer> answer;
    bool checked = true;  // false when the system had no descriptor for the probe, even after waiting
};

// Where one task of the sweep runs, and how it is abandoned: its signal is emitted, and bound to a
// new task, only on its strand, where the task's own handlers run.
struct TaskSlot {
    asio::any_io_executor strand;
    asio::cancellation_signal signal;
};

struct SweepShared {
    SweepShared(std::shared_ptr<ScanSession> scan, SweepSettings sweep_settings, std::uint32_t worker_count)
        : session(std::move(scan)),
          settings(sweep_settings),
          workers(worker_count),
          tasks(worker_count + 2),
          probing(worker_count),
          queue(session->executor(), sweep::queue_capacity) {
        for (TaskSlot& task : tasks) {
            task.strand = task_executor(session->executor());
        }
        for (std::uint32_t slot = worker_count; slot > 0; --slot) {
            idle_workers.push_back(slot - 1);
        }
    }

    std::shared_ptr<ScanSession> session;
    SweepSettings settings;
    std::uint32_t workers;

    // The addresses the workers take in ascending order: all but those left to neighbour resolution.
    std::vector<AddressSpan> plain;
    std::uint32_t plain_total = 0;
    std::atomic<std::uint32_t> plain_next{0};

    // Addresses that resolution found present, or could not settle, waiting for a worker; they
    // come before the plain ones.
    std::atomic<std::size_t> ready_count{0};
    std::mutex feed_mutex;  // guards ready and idle_workers
    std::deque<Ipv4> ready;
    std::vector<std::uint32_t> idle_workers;  // worker slots without a task

    std::vector<TaskSlot> tasks;  // the workers' slots, then the resolution's and the stop's
    // Per worker slot: the address it is checking and since when.
    std::mutex probing_mutex;
    std::vector<std::optional<std::pair<Ipv4, Clock::time_point>>> probing;
    // From the tasks to the loop; closed by the loop when it stops taking messages.
    BoundedQueue<SweepMessage> queue;
};

std::size_t resolution_slot(const SweepShared& shared) {
    return shared.workers;
}

std::size_t stop_slot(const SweepShared& shared) {
    return shared.workers + 1;
}

// Starts the task that make returns in the given slot, bound to the slot's signal. The completion
// handler keeps the slots alive until the task has completed.
template <class MakeTask>
void spawn_task(const std::shared_ptr<SweepShared>& shared, std::size_t index, MakeTask make) {
    asio::dispatch(shared->tasks[index].strand, [shared, index, make = std::move(make)]() mutable {
        TaskSlot& slot = shared->tasks[index];
        asio::co_spawn(slot.strand, make(),
                       asio::bind_cancellation_slot(slot.signal.slot(), [shared](const std::exception_ptr&) {}));
    });
}

// Abandons whatever the slot's task waits for: a probe closes its connection and ends.
void cancel_task(const std::shared_ptr<SweepShared>& shared, std::size_t index) {
    asio::post(shared->tasks[index].strand,
               [shared, index] { shared->tasks[index].signal.emit(asio::cancellation_type::terminal); });
}

Ipv4 plain_address(const SweepShared& shared, std::uint32_t index) {
    for (const AddressSpan& span : shared.plain) {
        if (index < span.count) {
            return Ipv4{span.first + index};
        }
        index -= span.count;
    }
    return Ipv4{};  // never: index is below plain_total
}

// The oldest resolved address waiting for a worker; the caller holds feed_mutex.
std::optional<Ipv4> pop_ready(SweepShared& shared) {
    if (shared.ready.empty()) {
        return std::nullopt;
    }
    const Ipv4 address = shared.ready.front();
    shared.ready.pop_front();
    shared.ready_count.fetch_sub(1);
    return address;
}

// The next address for the worker in slot: a resolved one first, then the next plain one. With
// none left the slot becomes idle, under the same lock that hands over resolved addresses, so
// that an address handed over meanwhile is taken or finds the slot idle and starts a worker.
std::optional<Ipv4> take_address(SweepShared& shared, std::uint32_t slot) {
    if (shared.ready_count.load() > 0) {
        std::lock_guard lock(shared.feed_mutex);
        if (auto address = pop_ready(shared)) {
            return address;
        }
    }
    const std::uint32_t index = shared.plain_next.fetch_add(1);
    if (index < shared.plain_total) {
        return plain_address(shared, index);
    }
    std::lock_guard lock(shared.feed_mutex);
    if (auto address = pop_ready(shared)) {
        return address;
    }
    shared.idle_workers.push_back(slot);
    return std::nullopt;
}

// Asks one address for /api/mac, with the probe's retry rule.
asio::awaitable<SweepMessage> probe_mac(Ipv4 address, SweepSettings settings) {
    const ProbeSettings probe_settings{settings.connect_timeout, settings.exchange_timeout, settings.port,
                                       settings.shortage_patience};
    // A named value, for g++ 12 (see base/runtime/as_values.hpp).
    std::string path(paths::mac);
    const ProbeResult result = co_await http_get_retrying(probe_settings, address, std::move(path));
    if (const auto* error = std::get_if<ProbeError>(&result); error != nullptr && *error == ProbeError::Shortage) {
        co_return SweepMessage{address, std::nullopt, false};
    }
    const auto* reply = std::get_if<HttpReply>(&result);
    if (reply == nullptr || reply->status != 200) {
        co_return SweepMessage{address};
    }
    co_return SweepMessage{address, parse_mac_answer(reply->body)};
}

// Puts message into the queue, waiting while it is full; false once the loop has closed it.
asio::awaitable<bool> deliver(std::shared_ptr<SweepShared> shared, SweepMessage message) {
    PushOutcome pushed = try_push(shared->queue, message);
    while (pushed == PushOutcome::Full) {
        co_await async_wait_for_room(shared->queue, as_values);
        pushed = try_push(shared->queue, message);
    }
    co_return pushed == PushOutcome::Pushed;
}

asio::awaitable<void> sweep_worker(std::shared_ptr<SweepShared> shared, std::uint32_t slot) {
    // The stop is read between addresses; a stop also abandons the probe under way.
    while (!shared->session->stopped()) {
        const std::optional<Ipv4> address = take_address(*shared, slot);
        if (!address) {
            co_return;
        }
        {
            std::lock_guard lock(shared->probing_mutex);
            shared->probing[slot] = std::pair{*address, Clock::now()};
        }
        SweepMessage message = co_await probe_mac(*address, shared->settings);
        {
            std::lock_guard lock(shared->probing_mutex);
            shared->probing[slot].reset();
        }
        if (!co_await deliver(shared, std::move(message))) {
            co_return;
        }
    }
}

// Hands an address to the workers, starting one in an idle slot if there is one.
void hand_to_workers(const std::shared_ptr<SweepShared>& shared, Ipv4 address) {
    std::optional<std::uint32_t> slot;
    {
        std::lock_guard lock(shared->feed_mutex);
        shared->ready.push_back(address);
        shared->ready_count.fetch_add(1);
        if (!shared->idle_workers.empty()) {
            slot = shared->idle_workers.back();
            shared->idle_workers.pop_back();
        }
    }
    if (slot) {
        spawn_task(shared, *slot, [shared, index = *slot] { return sweep_worker(shared, index); });
    }
}

// The resolution's outcomes, handed to the workers or to the loop.
OnLinkSink on_link_sink(const std::shared_ptr<SweepShared>& shared) {
    return OnLinkSink{
        .stopped = [shared] { return shared->session->stopped(); },
        .waiting = [shared] { return shared->ready_count.load(); },
        .probe = [shared](Ipv4 address) { hand_to_workers(shared, address); },
        .absent =
            [shared](Ipv4 address) {
                return deliver(shared, SweepMessage{address, std::nullopt});
            },
    };
}

// The addresses checked for longer than slow_after, lowest first, at most slow_shown.
std::vector<Ipv4> slow_addresses(SweepShared& shared, Clock::time_point now) {
    std::vector<Ipv4> slow;
    {
        std::lock_guard lock(shared.probing_mutex);
        for (const auto& probe : shared.probing) {
            if (probe && now - probe->second >= sweep::slow_after) {
                slow.push_back(probe->first);
            }
        }
    }
    std::sort(slow.begin(), slow.end());
    slow.resize(std::min(slow.size(), sweep::slow_shown));
    return slow;
}

// The earliest moment an address under check turns slow, or slow_after from now when none will
// sooner: an address whose check starts later turns slow later still.
Clock::time_point next_slow(SweepShared& shared, Clock::time_point now) {
    Clock::time_point next = now + sweep::slow_after;
    std::lock_guard lock(shared.probing_mutex);
    for (const auto& probe : shared.probing) {
        if (probe && probe->second + sweep::slow_after > now) {
            next = std::min(next, probe->second + sweep::slow_after);
        }
    }
    return next;
}

// Closes the queue at the stop, which ends the loop's wait for its next result: the stop is awaited
// once per sweep, beside the loop, not with every result.
asio::awaitable<void> close_at_stop(std::shared_ptr<SweepShared> shared) {
    // A named value, for g++ 12 (see base/runtime/as_values.hpp).
    asio::awaitable<bool> stopping = wait_for_stop(shared->session->stop_signal(), Clock::time_point::max());
    if (co_await std::move(stopping)) {
        close_queue(shared->queue);
    }
}

// Wakes the loop's wait for a result at a moment of the loop's own (a count held back falls due,
// an address turns slow). One timer for the whole sweep, set again only when the loop needs an
// earlier look than the one set or the one set has passed.
struct LoopAlarm {
    asio::steady_timer timer;
    Clock::time_point at = Clock::time_point::min();
};

void set_alarm(LoopAlarm& alarm, const std::shared_ptr<SweepShared>& shared, Clock::time_point at) {
    alarm.at = at;
    alarm.timer.expires_at(at);  // a wait still pending ends as aborted
    alarm.timer.async_wait([shared](const std::error_code& error) {
        if (!error) {
            wake_consumer(shared->queue);
        }
    });
}

}  // namespace

asio::awaitable<SweepCounts> sweep_range(std::shared_ptr<ScanSession> session, SweepSettings settings, Ipv4 first,
                                         Ipv4 last) {
    if (last < first) {
        co_return SweepCounts{};  // the planned range never is; an inverted one would wrap around
    }
    std::vector<AddressSpan> spans{AddressSpan{first.value, last.value - first.value + 1}};
    co_return co_await sweep_spans(std::move(session), settings, std::move(spans));
}

asio::awaitable<SweepCounts> sweep_spans(std::shared_ptr<ScanSession> session, SweepSettings settings,
                                         std::vector<AddressSpan> spans) {
    const std::uint32_t total = address_count(spans);
    if (total == 0) {
        co_return SweepCounts{};
    }
    const std::uint32_t workers = std::max<std::uint32_t>(1, std::min(total, settings.concurrency));
    auto shared = std::make_shared<SweepShared>(session, settings, workers);

    NeighbourResolverHandle resolver = open_neighbour_resolver();
    std::vector<AddressSpan> resolvable;
    split_spans(spans, resolver.get(), shared->plain, resolvable);
    if (address_count(resolvable) <= workers) {
        // The workers probe these at once, and a silent address's connect time-out (2.5 s) ends
        // before the system would settle it (about 3 s).
        shared->plain.clear();
        resolvable.clear();
        split_spans(spans, nullptr, shared->plain, resolvable);
    }
    shared->plain_total = address_count(shared->plain);
    std::vector<std::uint32_t> starting;
    {
        std::lock_guard lock(shared->feed_mutex);
        for (std::uint32_t i = 0; i < std::min(workers, shared->plain_total); ++i) {
            starting.push_back(shared->idle_workers.back());
            shared->idle_workers.pop_back();
        }
    }
    for (const std::uint32_t slot : starting) {
        spawn_task(shared, slot, [shared, slot] { return sweep_worker(shared, slot); });
    }
    if (!resolvable.empty()) {
        spawn_task(shared, resolution_slot(*shared),
                   [shared, spans = std::move(resolvable), handle = std::move(resolver)]() mutable {
                       return resolve_on_link(on_link_sink(shared), std::move(spans),
                                              system_neighbour_table(std::move(handle)));
                   });
    }
    spawn_task(shared, stop_slot(*shared), [shared] { return close_at_stop(shared); });
    std::uint32_t scanned = 0;
    std::uint32_t not_checked = 0;
    auto last_progress = Clock::now();
    bool held = false;  // a count not sent yet because the last event was too recent
    std::vector<Ipv4> last_waiting;
    // Until then no address under check can have turned slow since the slow ones were last listed.
    Clock::time_point slow_due = next_slow(*shared, last_progress);
    // A named value, for g++ 12 (see base/runtime/as_values.hpp).
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    LoopAlarm alarm{asio::steady_timer(executor)};
    bool abandoned = false;
    session->emit(ProgressEvent{scanned, total});
    for (;;) {
        SweepMessage message;
        const PopOutcome popped = try_pop(shared->queue, message);
        if (session->stopped()) {
            abandoned = true;
            break;
        }
        if (popped == PopOutcome::Closed) {
            break;
        }
        if (popped == PopOutcome::Item) {
            ++scanned;
            if (!message.checked) {
                ++not_checked;
            } else if (message.answer) {
                session->report_found(
                    IdentifyRequest{.address = message.address, .known_mac = std::move(message.answer)},
                    FindSource::Sweep);
            }
            if (scanned == total) {
                session->emit(ProgressEvent{scanned, total});
                break;
            }
            held = true;
        }
        // A count held back goes out at the progress rate; a change of the slow addresses at once,
        // so that a count held by them says whom it waits for. The slow ones are listed again only
        // while there are any, or once one may have turned slow.
        const auto now = Clock::now();
        std::optional<std::vector<Ipv4>> waiting;
        if (!last_waiting.empty() || now >= slow_due) {
            waiting = slow_addresses(*shared, now);
            slow_due = next_slow(*shared, now);
        }
        if ((held && now - last_progress >= sweep::progress_interval) || (waiting && *waiting != last_waiting)) {
            if (waiting) {
                last_waiting = std::move(*waiting);
            }
            session->emit(ProgressEvent{scanned, total, last_waiting});
            last_progress = now;
            held = false;
        }
        if (popped == PopOutcome::Empty) {
            const auto look_at = held ? std::min(slow_due, last_progress + sweep::progress_interval) : slow_due;
            if (alarm.at <= now || look_at < alarm.at) {
                set_alarm(alarm, shared, look_at);
            }
            co_await async_wait_for_item(shared->queue, as_values);
        }
    }
    alarm.timer.cancel();
    // Tasks that still queue something find the queue closed and end.
    close_queue(shared->queue);
    cancel_task(shared, stop_slot(*shared));
    if (abandoned) {
        for (std::size_t index = 0; index < shared->tasks.size(); ++index) {
            cancel_task(shared, index);
        }
    }
    co_return SweepCounts{scanned, total, not_checked};
}

}  // namespace korvo
