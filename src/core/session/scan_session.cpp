#include "core/session/scan_session.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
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

// Whether the address lies in one of this computer's networks, or none is known.
bool within_reach(ScanSession& session, Ipv4 address) {
    std::lock_guard lock(session.networks_mutex);
    const auto& networks = session.networks;
    return networks.empty() ||
           std::any_of(networks.begin(), networks.end(), [&](const Ipv4Network& n) { return contains(n, address); });
}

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
    ++session.queued;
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
        ++session.delivered;
        wake_all(session.delivery);
    }
    session.sending = false;
}

// Removes the address from pending and returns what was heard of it meanwhile.
PendingIdentification take_pending(ScanSession& session, Ipv4 address) {
    std::lock_guard lock(session.pending_mutex);
    const auto found = session.pending.find(address);
    if (found == session.pending.end()) {
        return {};
    }
    PendingIdentification heard = std::move(found->second);
    session.pending.erase(found);
    return heard;
}

// Adds the source, and the SERVER text heard, to an identification already under way; false when
// none is.
bool join_pending(ScanSession& session, Ipv4 address, FindSource source, const std::optional<std::string>& server) {
    std::lock_guard lock(session.pending_mutex);
    const auto found = session.pending.find(address);
    if (found == session.pending.end()) {
        return false;
    }
    found->second.sources.insert(source);
    if (server) {
        found->second.server = server;
    }
    return true;
}

// A ready unit is not identified again: the report only sets its flag. True when it was ready and
// the report names no other unit's MAC.
bool mark_if_ready(ScanSession& session, const IdentifyRequest& request, FindSource source) {
    std::lock_guard lock(session.table_mutex);
    FoundMark mark = session.table.mark_found(request.address, source, request.fallback_mac, request.server_text);
    if (!mark.events.empty()) {
        queue_events(session, QueuedEvents{as_scan_events(std::move(mark.events))});
    }
    return mark.ready;
}

// A stop abandons the identification: its request under way is cancelled, which closes the
// connection, and nothing is merged.
asio::awaitable<void> identify_and_merge(std::shared_ptr<ScanSession> session, IdentifyRequest request) {
    using namespace asio::experimental::awaitable_operators;
    const std::optional<Ipv4> heard_on = request.heard_on;
    const Ipv4 address = request.address;
    // Made outside the co_await: GCC 12 mishandles temporaries with destructors inside it.
    asio::awaitable<UnitIdentity> identifying = session->identify(std::move(request), session->identify_settings);
    asio::awaitable<bool> stopping = wait_for_stop(session->stop, std::chrono::steady_clock::time_point::max());
    auto outcome = co_await (std::move(identifying) || std::move(stopping));
    if (auto* identity = std::get_if<0>(&outcome)) {
        locate_unreachable(*session, *identity, heard_on);
        apply_identity(*session, address, *identity);
    }
}

// Counts the identification as finished once every event queued before this point is out.
void finish_identification(ScanSession& session) {
    queue_events(session, QueuedEvents{{}, true});
    send_queued(session);
}

void spawn_identification(const std::shared_ptr<ScanSession>& session, IdentifyRequest request);

void learn_mac(ScanSession& session, Ipv4 address, const MacAnswer& answer) {
    std::lock_guard lock(session.pending_mutex);
    if (const auto found = session.pending.find(address); found != session.pending.end()) {
        found->second.mac = answer;
    }
}

// Hands this identification's place to the next one waiting, then counts it finished. After a
// stop, the waiting ones are finished without being started.
void identification_done(const std::shared_ptr<ScanSession>& session) {
    ScanSession& s = *session;
    std::optional<IdentifyRequest> next;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(s.pending_mutex);
        while (!next && (!s.waiting_near.empty() || !s.waiting_far.empty())) {
            auto& queue = s.waiting_near.empty() ? s.waiting_far : s.waiting_near;
            IdentifyRequest request = std::move(queue.front());
            queue.pop_front();
            if (stopped(s)) {
                s.pending.erase(request.address);
                ++dropped;
            } else {
                next = std::move(request);
            }
        }
        if (!next) {
            --s.running;
        }
    }
    if (next) {
        spawn_identification(session, std::move(*next));
    }
    for (std::size_t i = 0; i < dropped; ++i) {
        finish_identification(s);
    }
    finish_identification(s);
}

void spawn_identification(const std::shared_ptr<ScanSession>& session, IdentifyRequest request) {
    // The completion runs whatever the task's outcome, so in_flight always comes back down.
    asio::co_spawn(task_executor(session->executor), identify_and_merge(session, std::move(request)),
                   [session](const std::exception_ptr&) { identification_done(session); });
}

// Marks the address pending and starts its identification, or queues it while every place is
// taken. An address already pending only gains the source.
void start_identification(const std::shared_ptr<ScanSession>& session, IdentifyRequest request,
                          std::optional<FindSource> source) {
    ScanSession& s = *session;
    {
        std::lock_guard lock(s.pending_mutex);
        const auto [entry, inserted] = s.pending.try_emplace(request.address);
        if (source) {
            entry->second.sources.insert(*source);
        }
        if (!inserted) {
            return;  // reported meanwhile; that identification records every source
        }
        entry->second.mac = request.known_mac;
        entry->second.server = request.server_text;
        // Weak: the request waits in the session's own queue.
        request.learned = [weak = std::weak_ptr(session), address = request.address](const MacAnswer& answer) {
            if (const auto held = weak.lock()) {
                learn_mac(*held, address, answer);
            }
        };
        if (s.running >= s.identify_concurrency) {
            if (s.waiting_near.size() + s.waiting_far.size() >= s.identify_waiting_limit) {
                s.pending.erase(entry);
                return;
            }
            s.in_flight.fetch_add(1);
            (within_reach(s, request.address) ? s.waiting_near : s.waiting_far).push_back(std::move(request));
            return;
        }
        ++s.running;
        s.in_flight.fetch_add(1);
    }
    spawn_identification(session, std::move(request));
}

// Asks again over HTTP every address of every unit picked. A unit not reachable is asked as if
// heard again on the adapter of the network it was heard in, while this computer still has it.
void recheck(const std::shared_ptr<ScanSession>& session, bool (*picked)(const Device&)) {
    if (stopped(*session)) {
        return;
    }
    std::vector<Ipv4Network> networks;
    {
        std::lock_guard lock(session->networks_mutex);
        networks = session->networks;
    }
    std::vector<IdentifyRequest> requests;
    {
        std::lock_guard lock(session->table_mutex);
        for (const auto& [key, device] : session->table.devices()) {
            if (!picked(device)) {
                continue;
            }
            std::optional<Ipv4> heard_on;
            const auto heard = std::find_if(networks.begin(), networks.end(),
                                            [&](const Ipv4Network& n) { return device.network == network_of(n); });
            if (heard != networks.end()) {
                heard_on = heard->address;
            }
            for (const Ipv4 address : device.ips) {
                requests.push_back(
                    IdentifyRequest{.address = address, .server_text = device.server, .heard_on = heard_on});
            }
        }
    }
    for (IdentifyRequest& request : requests) {
        start_identification(session, std::move(request), std::nullopt);
    }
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
    return stop_requested(*session.stop);
}

std::shared_ptr<ScanSession> make_scan_session(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop,
                                               EventSink sink, asio::any_io_executor executor,
                                               IdentifyFunction identify) {
    auto session = std::make_shared<ScanSession>();
    session->identify_settings = identify_settings;
    session->stop = std::move(stop);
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
    if (join_pending(s, address, source, request.server_text)) {
        return;
    }
    if (mark_if_ready(s, request, source)) {
        send_queued(s);
        return;
    }
    start_identification(session, std::move(request), source);
}

void recheck_unsettled(const std::shared_ptr<ScanSession>& session) {
    recheck(session, [](const Device& device) {
        return device.starting || device.product == Product::Unknown || device.http_error.has_value();
    });
}

void recheck_unreachable(const std::shared_ptr<ScanSession>& session) {
    recheck(session, [](const Device& device) { return device.unreachable; });
}

bool renew_local_networks(const std::shared_ptr<ScanSession>& session, std::vector<Ipv4Network> networks) {
    const auto order = [](const Ipv4Network& a, const Ipv4Network& b) {
        return std::pair(a.address.value, a.prefix) < std::pair(b.address.value, b.prefix);
    };
    std::sort(networks.begin(), networks.end(), order);
    {
        std::lock_guard lock(session->networks_mutex);
        std::vector<Ipv4Network> held = session->networks;
        std::sort(held.begin(), held.end(), order);
        if (held == networks) {
            return false;
        }
        session->networks = std::move(networks);
    }
    recheck_unreachable(session);
    return true;
}

bool holds_unreachable(ScanSession& session) {
    std::lock_guard lock(session.table_mutex);
    const auto& devices = session.table.devices();
    return std::any_of(devices.begin(), devices.end(), [](const auto& entry) { return entry.second.unreachable; });
}

void set_local_networks(ScanSession& session, std::vector<Ipv4Network> networks) {
    std::lock_guard lock(session.networks_mutex);
    session.networks = std::move(networks);
}

void locate_unreachable(ScanSession& session, UnitIdentity& identity, std::optional<Ipv4> heard_on) {
    if (!identity.unreachable || !heard_on) {
        return;
    }
    std::lock_guard lock(session.networks_mutex);
    const auto& networks = session.networks;
    const auto heard =
        std::find_if(networks.begin(), networks.end(), [&](const Ipv4Network& n) { return n.address == *heard_on; });
    if (heard != networks.end()) {
        identity.network = network_of(*heard);
    }
}

void report_answering_slowly(ScanSession& session) {
    if (stopped(session)) {
        return;  // its events would be dropped: the table stays as the page has it
    }
    {
        std::lock_guard lock(session.table_mutex);
        std::vector<DeviceEvent> events;
        {
            std::lock_guard pending_lock(session.pending_mutex);
            for (const auto& [address, pending] : session.pending) {
                if (pending.mac) {
                    auto marked = session.table.mark_answering_slowly(address, *pending.mac, pending.sources);
                    std::move(marked.begin(), marked.end(), std::back_inserter(events));
                }
            }
        }
        if (!events.empty()) {
            queue_events(session, QueuedEvents{as_scan_events(std::move(events))});
        }
    }
    send_queued(session);
}

std::uint64_t events_queued(ScanSession& session) {
    std::lock_guard lock(session.outbox_mutex);
    return session.queued;
}

asio::awaitable<void> wait_for_delivery(std::shared_ptr<ScanSession> session, std::uint64_t upto, Duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::uint64_t seen = wake_count(session->delivery);
        {
            std::lock_guard lock(session->outbox_mutex);
            if (session->delivered >= upto) {
                co_return;
            }
        }
        if (!co_await wait_for_wake(session->delivery, seen, deadline)) {
            co_return;  // the limit
        }
    }
}

void apply_identity(ScanSession& session, Ipv4 address, const UnitIdentity& identity) {
    {
        std::lock_guard lock(session.table_mutex);
        const PendingIdentification heard = take_pending(session, address);
        UnitIdentity merged = identity;
        if (heard.server) {
            merged.server = heard.server;  // heard while the identification ran: the latest
        }
        std::vector<DeviceEvent> events = session.table.merge(address, merged, heard.sources);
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
        asio::awaitable<bool> stopping = wait_for_stop(session->stop, deadline);
        const auto woken = co_await (std::move(idle) || std::move(stopping));
        if (!std::visit([](bool value) { return value; }, woken)) {
            co_return;  // deadline
        }
    }
}

}  // namespace korvo
