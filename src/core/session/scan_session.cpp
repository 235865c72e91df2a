#include "core/session/scan_session.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "base/runtime/runtime.hpp"

namespace korvo {

namespace {

std::vector<ScanEvent> as_scan_events(std::vector<DeviceEvent> changes) {
    std::vector<ScanEvent> events;
    events.reserve(changes.size());
    for (DeviceEvent& change : changes) {
        events.emplace_back(std::move(change));
    }
    return events;
}

// Called with table_mutex held, so batches queue up in the order the table changed.
void queue_events(ScanSession& session, QueuedEvents batch) {
    std::lock_guard lock(session.outbox_mutex);
    session.outbox.push_back(std::move(batch));
}

// Sends every queued batch unless another task is already doing so; that task then sends ours too.
void send_queued(ScanSession& session) {
    std::unique_lock lock(session.outbox_mutex);
    if (session.sending) {
        return;
    }
    session.sending = true;
    while (!session.outbox.empty()) {
        QueuedEvents batch = std::move(session.outbox.front());
        session.outbox.pop_front();
        lock.unlock();
        for (const ScanEvent& event : batch.events) {
            if (!stopped(session) && session.sink.send) {
                session.sink.send(event);
            }
        }
        if (batch.ends_identification && session.in_flight.fetch_sub(1) == 1) {
            wake_all(session.idle);
        }
        lock.lock();
    }
    session.sending = false;
}

// Removes the address from pending and returns the sources that reported it meanwhile.
std::set<FindSource> take_pending(ScanSession& session, Ipv4 address) {
    std::lock_guard lock(session.pending_mutex);
    const auto found = session.pending.find(address);
    if (found == session.pending.end()) {
        return {};
    }
    std::set<FindSource> sources = std::move(found->second);
    session.pending.erase(found);
    return sources;
}

// Adds the source to an identification already under way; false when none is.
bool join_pending(ScanSession& session, Ipv4 address, FindSource source) {
    std::lock_guard lock(session.pending_mutex);
    const auto found = session.pending.find(address);
    if (found == session.pending.end()) {
        return false;
    }
    found->second.insert(source);
    return true;
}

// A ready unit is not identified again: the report only sets its flag. True when it was ready and
// the report names no other unit's MAC.
bool mark_if_ready(ScanSession& session, const std::string& text, FindSource source,
                   const std::optional<std::string>& heard_mac) {
    std::lock_guard lock(session.table_mutex);
    FoundMark mark = session.table.mark_found(text, source, heard_mac);
    if (!mark.events.empty()) {
        queue_events(session, QueuedEvents{as_scan_events(std::move(mark.events))});
    }
    return mark.ready;
}

// A stop abandons the identification: its request under way is cancelled, which closes the
// connection, and nothing is merged.
asio::awaitable<void> identify_and_merge(std::shared_ptr<ScanSession> session, IdentifyRequest request) {
    using namespace asio::experimental::awaitable_operators;
    const Ipv4 address = request.address;
    // Made outside the co_await: GCC 12 mishandles temporaries with destructors inside it.
    asio::awaitable<UnitIdentity> identifying = session->identify(std::move(request), session->identify_settings);
    asio::awaitable<bool> stopping = wait_for_stop(session->stop_flag, std::chrono::steady_clock::time_point::max());
    const auto outcome = co_await (std::move(identifying) || std::move(stopping));
    if (const auto* identity = std::get_if<0>(&outcome)) {
        apply_identity(*session, address, *identity);
    }
}

// Counts the identification as finished once every event queued before this point is out.
void finish_identification(ScanSession& session) {
    queue_events(session, QueuedEvents{{}, true});
    send_queued(session);
}

}  // namespace

asio::any_io_executor task_executor(const asio::any_io_executor& executor) {
    // A strand directly on the io_context runs its handlers inline where it can; one on the
    // type-erased executor posts every one of them.
    if (const auto pool = pool_executor(executor)) {
        return asio::make_strand(*pool);
    }
    return asio::make_strand(executor);
}

bool stopped(const ScanSession& session) {
    return stop_requested(*session.stop_flag);
}

std::shared_ptr<ScanSession> make_scan_session(ProbeSettings identify_settings, StopFlag stop_flag, EventSink sink,
                                               asio::any_io_executor executor, IdentifyFunction identify) {
    auto session = std::make_shared<ScanSession>();
    session->identify_settings = identify_settings;
    session->stop_flag = std::move(stop_flag);
    session->sink = std::move(sink);
    session->executor = std::move(executor);
    session->identify = std::move(identify);
    return session;
}

void report_found(const std::shared_ptr<ScanSession>& session, IdentifyRequest request, FindSource source) {
    ScanSession& s = *session;
    const Ipv4 address = request.address;
    if (stopped(s)) {
        return;
    }
    if (join_pending(s, address, source)) {
        return;
    }
    if (mark_if_ready(s, format_ipv4(address), source, request.fallback_mac)) {
        send_queued(s);
        return;
    }
    {
        std::lock_guard lock(s.pending_mutex);
        const auto [entry, inserted] = s.pending.try_emplace(address);
        entry->second.insert(source);
        if (!inserted) {
            return;  // reported by the other source meanwhile; that identification records both
        }
    }
    s.in_flight.fetch_add(1);
    // The completion runs whatever the task's outcome, so in_flight always comes back down.
    asio::co_spawn(task_executor(s.executor), identify_and_merge(session, std::move(request)),
                   [session](const std::exception_ptr&) { finish_identification(*session); });
}

void apply_identity(ScanSession& session, Ipv4 address, const UnitIdentity& identity) {
    const std::string text = format_ipv4(address);
    {
        std::lock_guard lock(session.table_mutex);
        const std::set<FindSource> sources = take_pending(session, address);
        std::vector<DeviceEvent> events = session.table.merge(text, identity, sources);
        if (!events.empty()) {
            queue_events(session, QueuedEvents{as_scan_events(std::move(events))});
        }
    }
    send_queued(session);
}

void emit(ScanSession& session, const ScanEvent& event) {
    if (stopped(session)) {
        return;
    }
    queue_events(session, QueuedEvents{{event}});
    send_queued(session);
}

asio::awaitable<void> wait_for_identifications(std::shared_ptr<ScanSession> session, Duration limit) {
    using namespace asio::experimental::awaitable_operators;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Read the wake-up count before in_flight: a return to zero after this read wakes the wait.
        const std::uint64_t seen = wake_count(session->idle);
        if (session->in_flight.load() == 0 || stopped(*session)) {
            co_return;
        }
        asio::awaitable<bool> idle = wait_for_wake(session->idle, seen, deadline);
        asio::awaitable<bool> stopping = wait_for_stop(session->stop_flag, deadline);
        const auto woken = co_await (std::move(idle) || std::move(stopping));
        if (!std::visit([](bool value) { return value; }, woken)) {
            co_return;  // deadline
        }
    }
}

}  // namespace korvo
