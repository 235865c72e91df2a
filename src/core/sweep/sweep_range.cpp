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
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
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
          tasks(worker_count + 1),
          probing(worker_count),
          queue(session->executor, sweep::queue_capacity) {
        for (TaskSlot& task : tasks) {
            task.strand = task_executor(session->executor);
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

    std::vector<TaskSlot> tasks;  // the workers' slots, then the resolution's
    // Per worker slot: the address it is checking and since when.
    std::mutex probing_mutex;
    std::vector<std::optional<std::pair<Ipv4, Clock::time_point>>> probing;
    // From the tasks to the loop; closed by the loop when it stops taking messages.
    BoundedQueue<SweepMessage> queue;
};

std::size_t resolution_slot(const SweepShared& shared) {
    return shared.workers;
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
asio::awaitable<std::optional<MacAnswer>> probe_mac(Ipv4 address, SweepSettings settings) {
    const ProbeSettings probe_settings{settings.connect_timeout, settings.exchange_timeout, settings.port};
    // A named value: GCC 12 mishandles temporaries with destructors inside co_await.
    std::string path(paths::mac);
    const ProbeResult result = co_await http_get_retrying(probe_settings, address, std::move(path));
    const auto* reply = std::get_if<HttpReply>(&result);
    if (reply == nullptr || reply->status != 200) {
        co_return std::nullopt;
    }
    co_return parse_mac_answer(reply->body);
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
    while (!stopped(*shared->session)) {
        const std::optional<Ipv4> address = take_address(*shared, slot);
        if (!address) {
            co_return;
        }
        {
            std::lock_guard lock(shared->probing_mutex);
            shared->probing[slot] = std::pair{*address, Clock::now()};
        }
        // A named value: GCC 12 mishandles temporaries with destructors inside co_await.
        std::optional<MacAnswer> answer = co_await probe_mac(*address, shared->settings);
        {
            std::lock_guard lock(shared->probing_mutex);
            shared->probing[slot].reset();
        }
        SweepMessage message{*address, std::move(answer)};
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
        .stopped = [shared] { return stopped(*shared->session); },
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

// When the loop must look again without a result: when a count held back is due, or when an
// address under check turns slow; max when neither will happen.
Clock::time_point next_look(SweepShared& shared, Clock::time_point now, std::optional<Clock::time_point> held_until) {
    Clock::time_point next = held_until.value_or(Clock::time_point::max());
    std::lock_guard lock(shared.probing_mutex);
    for (const auto& probe : shared.probing) {
        if (probe && probe->second + sweep::slow_after > now) {
            next = std::min(next, probe->second + sweep::slow_after);
        }
    }
    return next;
}

// Returns at the next result, the stop, or the deadline, whichever comes first.
asio::awaitable<void> wait_for_result(std::shared_ptr<SweepShared> shared, Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    // Named values: GCC 12 mishandles temporaries with destructors inside co_await.
    auto result = async_wait_for_item(shared->queue, as_values);
    asio::awaitable<bool> stopping = wait_for_stop(shared->session->stop, deadline);
    co_await (std::move(result) || std::move(stopping));
}

}  // namespace

asio::awaitable<SweepCounts> sweep_range(std::shared_ptr<ScanSession> session, SweepSettings settings, Ipv4 first,
                                         Ipv4 last) {
    if (last < first) {
        co_return SweepCounts{};  // the planned range never is; an inverted one would wrap around
    }
    const std::uint32_t total = last.value - first.value + 1;
    const std::uint32_t workers = std::max<std::uint32_t>(1, std::min(total, settings.concurrency));
    auto shared = std::make_shared<SweepShared>(session, settings, workers);

    NeighbourResolverHandle resolver = open_neighbour_resolver();
    std::vector<AddressSpan> resolvable;
    split_range(first, total, resolver.get(), shared->plain, resolvable);
    if (address_count(resolvable) <= workers) {
        // The workers probe these at once, and a silent address's connect time-out (2.5 s) ends
        // before the system would settle it (about 3 s).
        shared->plain.clear();
        resolvable.clear();
        split_range(first, total, nullptr, shared->plain, resolvable);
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
    std::uint32_t scanned = 0;
    auto last_progress = Clock::now();
    bool held = false;  // a count not sent yet because the last event was too recent
    std::vector<Ipv4> last_waiting;
    bool abandoned = false;
    emit(*session, ProgressEvent{scanned, total});
    for (;;) {
        SweepMessage message;
        const PopOutcome popped = try_pop(shared->queue, message);
        if (popped == PopOutcome::Closed) {
            break;
        }
        if (stopped(*session)) {
            abandoned = true;
            break;
        }
        if (popped == PopOutcome::Item) {
            ++scanned;
            if (message.answer) {
                report_found(session,
                             IdentifyRequest{.address = message.address, .known_mac = std::move(message.answer)},
                             FindSource::Sweep);
            }
            if (scanned == total) {
                emit(*session, ProgressEvent{scanned, total});
                break;
            }
            held = true;
        }
        // A count held back goes out at the progress rate; a change of the slow addresses at once,
        // so that a count held by them says whom it waits for.
        const auto now = Clock::now();
        std::vector<Ipv4> waiting = slow_addresses(*shared, now);
        if ((held && now - last_progress >= sweep::progress_interval) || waiting != last_waiting) {
            emit(*session, ProgressEvent{scanned, total, waiting});
            last_progress = now;
            held = false;
            last_waiting = std::move(waiting);
        }
        if (popped == PopOutcome::Empty) {
            const auto held_until = held ? std::optional(last_progress + sweep::progress_interval) : std::nullopt;
            co_await wait_for_result(shared, next_look(*shared, now, held_until));
        }
    }
    // Tasks that still queue something find the queue closed and end.
    close_queue(shared->queue);
    if (abandoned) {
        for (std::size_t index = 0; index < shared->tasks.size(); ++index) {
            cancel_task(shared, index);
        }
    }
    co_return SweepCounts{scanned, total};
}

}  // namespace korvo
