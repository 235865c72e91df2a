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

std::vector<ScanEvent> as_scan_events(std::vector<DeviceEvent> changes) {
    std::vector<ScanEvent> events;
    events.reserve(changes.size());
    for (DeviceEvent& change : changes) {
        events.emplace_back(std::move(change));
    }
    return events;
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

std::shared_ptr<ScanSession> make_scan_session(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop,
                                               EventSink sink, asio::any_io_executor executor,
                                               IdentifyFunction identify) {
    return std::make_shared<ScanSession>(identify_settings, std::move(stop), std::move(sink), std::move(executor),
                                         std::move(identify));
}

ScanSession::ScanSession(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop, EventSink sink,
                         asio::any_io_executor executor, IdentifyFunction identify)
    : identify_settings_(identify_settings),
      stop_(std::move(stop)),
      sink_(std::move(sink)),
      executor_(std::move(executor)),
      identify_(std::move(identify)) {}

bool ScanSession::stopped() const {
    return stop_requested(*stop_);
}

// Whether the address lies in one of this computer's networks, or none is known.
bool ScanSession::within_reach(Ipv4 address) {
    std::lock_guard lock(networks_mutex_);
    return networks_.empty() ||
           std::any_of(networks_.begin(), networks_.end(), [&](const Ipv4Network& n) { return contains(n, address); });
}

// Called with table_mutex_ held, so batches queue up in the order the table changed.
void ScanSession::queue_events(QueuedEvents batch) {
    std::lock_guard lock(outbox_mutex_);
    outbox_.push_back(std::move(batch));
    ++queued_;
}

// Sends every queued batch unless another task is already doing so; that task then sends ours too.
void ScanSession::send_queued() {
    std::unique_lock lock(outbox_mutex_);
    if (sending_) {
        return;
    }
    sending_ = true;
    while (!outbox_.empty()) {
        QueuedEvents batch = std::move(outbox_.front());
        outbox_.pop_front();
        lock.unlock();
        for (const ScanEvent& event : batch.events) {
            if (!stopped() && sink_.send) {
                sink_.send(event);
            }
        }
        if (batch.ends_identification && in_flight_.fetch_sub(1) == 1) {
            wake_all(idle_);
        }
        lock.lock();
        ++delivered_;
        wake_all(delivery_);
    }
    sending_ = false;
}

// Removes the address from pending and returns what was heard of it meanwhile.
PendingIdentification ScanSession::take_pending(Ipv4 address) {
    std::lock_guard lock(pending_mutex_);
    const auto found = pending_.find(address);
    if (found == pending_.end()) {
        return {};
    }
    PendingIdentification heard = std::move(found->second);
    pending_.erase(found);
    return heard;
}

// Adds the source, and the SERVER text heard, to an identification already under way; false when
// none is.
bool ScanSession::join_pending(Ipv4 address, FindSource source, const std::optional<std::string>& server) {
    std::lock_guard lock(pending_mutex_);
    const auto found = pending_.find(address);
    if (found == pending_.end()) {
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
bool ScanSession::mark_if_ready(const IdentifyRequest& request, FindSource source) {
    std::lock_guard lock(table_mutex_);
    FoundMark mark = table_.mark_found(request.address, source, request.fallback_mac, request.server_text);
    if (!mark.events.empty()) {
        queue_events(QueuedEvents{as_scan_events(std::move(mark.events))});
    }
    return mark.ready;
}

// A stop abandons the identification: its request under way is cancelled, which closes the
// connection, and nothing is merged.
asio::awaitable<void> ScanSession::identify_and_merge(std::shared_ptr<ScanSession> self, IdentifyRequest request) {
    using namespace asio::experimental::awaitable_operators;
    const std::optional<Ipv4> heard_on = request.heard_on;
    const Ipv4 address = request.address;
    // Named values, for g++ 12 (see base/runtime/as_values.hpp).
    asio::awaitable<UnitIdentity> identifying = self->identify_(std::move(request), self->identify_settings_);
    asio::awaitable<bool> stopping = wait_for_stop(self->stop_, std::chrono::steady_clock::time_point::max());
    auto outcome = co_await (std::move(identifying) || std::move(stopping));
    if (auto* identity = std::get_if<0>(&outcome)) {
        self->locate_unreachable(*identity, heard_on);
        self->apply_identity(address, *identity);
    }
}

// Counts the identification as finished once every event queued before this point is out.
void ScanSession::finish_identification() {
    queue_events(QueuedEvents{{}, true});
    send_queued();
}

void ScanSession::learn_mac(Ipv4 address, const MacAnswer& answer) {
    std::lock_guard lock(pending_mutex_);
    if (const auto found = pending_.find(address); found != pending_.end()) {
        found->second.mac = answer;
    }
}

// Hands this identification's place to the next one waiting, then counts it finished. After a
// stop, the waiting ones are finished without being started.
void ScanSession::identification_done() {
    std::optional<IdentifyRequest> next;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(pending_mutex_);
        while ((next = next_waiting(scheduler_)) && stopped()) {
            pending_.erase(next->address);
            ++dropped;
        }
    }
    if (next) {
        spawn_identification(std::move(*next));
    }
    for (std::size_t i = 0; i < dropped; ++i) {
        finish_identification();
    }
    finish_identification();
}

void ScanSession::spawn_identification(IdentifyRequest request) {
    // The completion runs whatever the task's outcome, so in_flight_ always comes back down.
    auto self = shared_from_this();
    asio::co_spawn(task_executor(executor_), identify_and_merge(self, std::move(request)),
                   [self](const std::exception_ptr&) { self->identification_done(); });
}

// Marks the address pending and starts its identification, or queues it while every place is
// taken. An address already pending only gains the source.
void ScanSession::start_identification(IdentifyRequest request, std::optional<FindSource> source) {
    const bool in_reach = within_reach(request.address);
    {
        std::lock_guard lock(pending_mutex_);
        const auto [entry, inserted] = pending_.try_emplace(request.address);
        if (source) {
            entry->second.sources.insert(*source);
        }
        if (!inserted) {
            return;  // reported meanwhile; that identification records every source
        }
        entry->second.mac = request.known_mac;
        entry->second.server = request.server_text;
        // Weak: the request may wait in the session's own queue.
        request.learned = [weak = weak_from_this(), address = request.address](const MacAnswer& answer) {
            if (const auto held = weak.lock()) {
                held->learn_mac(address, answer);
            }
        };
        switch (admit(scheduler_, request, in_reach)) {
            case Admission::Refused: pending_.erase(entry); return;
            case Admission::Wait: in_flight_.fetch_add(1); return;
            case Admission::Start: in_flight_.fetch_add(1); break;
        }
    }
    spawn_identification(std::move(request));
}

// Asks again over HTTP every address of every unit picked. A unit not reachable is asked as if
// heard again on the adapter of the network it was heard in, while this computer still has it.
void ScanSession::recheck(bool (*picked)(const Device&)) {
    if (stopped()) {
        return;
    }
    std::vector<Ipv4Network> networks;
    {
        std::lock_guard lock(networks_mutex_);
        networks = networks_;
    }
    std::vector<IdentifyRequest> requests;
    {
        std::lock_guard lock(table_mutex_);
        for (const auto& [key, device] : table_.devices()) {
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
        start_identification(std::move(request), std::nullopt);
    }
}

void ScanSession::report_found(IdentifyRequest request, FindSource source) {
    const Ipv4 address = request.address;
    if (stopped()) {
        return;
    }
    if (join_pending(address, source, request.server_text)) {
        return;
    }
    if (mark_if_ready(request, source)) {
        send_queued();
        return;
    }
    start_identification(std::move(request), source);
}

void ScanSession::recheck_unsettled() {
    recheck([](const Device& device) {
        return device.starting || device.product == Product::Unknown || device.http_error.has_value();
    });
}

void ScanSession::recheck_unreachable() {
    recheck([](const Device& device) { return device.unreachable; });
}

bool ScanSession::renew_local_networks(std::vector<Ipv4Network> networks) {
    const auto order = [](const Ipv4Network& a, const Ipv4Network& b) {
        return std::pair(a.address.value, a.prefix) < std::pair(b.address.value, b.prefix);
    };
    std::sort(networks.begin(), networks.end(), order);
    {
        std::lock_guard lock(networks_mutex_);
        std::vector<Ipv4Network> held = networks_;
        std::sort(held.begin(), held.end(), order);
        if (held == networks) {
            return false;
        }
        networks_ = std::move(networks);
    }
    recheck_unreachable();
    return true;
}

bool ScanSession::holds_unreachable() {
    std::lock_guard lock(table_mutex_);
    const auto& devices = table_.devices();
    return std::any_of(devices.begin(), devices.end(), [](const auto& entry) { return entry.second.unreachable; });
}

void ScanSession::set_local_networks(std::vector<Ipv4Network> networks) {
    std::lock_guard lock(networks_mutex_);
    networks_ = std::move(networks);
}

// Fills the network of an identity not reachable: that of the adapter it was heard on, while this
// computer still has it.
void ScanSession::locate_unreachable(UnitIdentity& identity, std::optional<Ipv4> heard_on) {
    if (!identity.unreachable || !heard_on) {
        return;
    }
    std::lock_guard lock(networks_mutex_);
    const auto heard =
        std::find_if(networks_.begin(), networks_.end(), [&](const Ipv4Network& n) { return n.address == *heard_on; });
    if (heard != networks_.end()) {
        identity.network = network_of(*heard);
    }
}

void ScanSession::report_answering_slowly() {
    if (stopped()) {
        return;  // its events would be dropped: the table stays as the page has it
    }
    {
        std::lock_guard lock(table_mutex_);
        std::vector<DeviceEvent> events;
        {
            std::lock_guard pending_lock(pending_mutex_);
            for (const auto& [address, pending] : pending_) {
                if (pending.mac) {
                    auto marked = table_.mark_answering_slowly(address, *pending.mac, pending.sources);
                    std::move(marked.begin(), marked.end(), std::back_inserter(events));
                }
            }
        }
        if (!events.empty()) {
            queue_events(QueuedEvents{as_scan_events(std::move(events))});
        }
    }
    send_queued();
}

SessionCounts ScanSession::counts() {
    SessionCounts counts;
    {
        std::lock_guard lock(pending_mutex_);
        counts.in_flight = in_flight_.load();
        counts.running = scheduler_.running;
        counts.waiting = waiting_count(scheduler_);
        counts.pending = pending_.size();
    }
    std::lock_guard lock(outbox_mutex_);
    counts.queued = queued_;
    counts.delivered = delivered_;
    return counts;
}

void ScanSession::set_identify_limits(IdentifyLimits limits) {
    std::lock_guard lock(pending_mutex_);
    scheduler_.limits = limits;
}

asio::awaitable<void> ScanSession::wait_for_delivery(std::uint64_t upto, Duration limit) {
    return deliver(shared_from_this(), upto, limit);
}

asio::awaitable<void> ScanSession::deliver(std::shared_ptr<ScanSession> self, std::uint64_t upto, Duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::uint64_t seen = wake_count(self->delivery_);
        {
            std::lock_guard lock(self->outbox_mutex_);
            if (self->delivered_ >= upto) {
                co_return;
            }
        }
        if (!co_await wait_for_wake(self->delivery_, seen, deadline)) {
            co_return;  // the limit
        }
    }
}

void ScanSession::apply_identity(Ipv4 address, const UnitIdentity& identity) {
    {
        std::lock_guard lock(table_mutex_);
        const PendingIdentification heard = take_pending(address);
        UnitIdentity merged = identity;
        if (heard.server) {
            merged.server = heard.server;  // heard while the identification ran: the latest
        }
        std::vector<DeviceEvent> events = table_.merge(address, merged, heard.sources);
        if (!events.empty()) {
            queue_events(QueuedEvents{as_scan_events(std::move(events))});
        }
    }
    send_queued();
}

void ScanSession::emit(const ScanEvent& event) {
    if (stopped()) {
        return;
    }
    queue_events(QueuedEvents{{event}});
    send_queued();
}

asio::awaitable<void> ScanSession::wait_for_identifications(Duration limit) {
    return settle(shared_from_this(), limit);
}

asio::awaitable<void> ScanSession::settle(std::shared_ptr<ScanSession> self, Duration limit) {
    using namespace asio::experimental::awaitable_operators;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Read the wake-up count before in_flight_: a return to zero after this read wakes the wait.
        const std::uint64_t seen = wake_count(self->idle_);
        if (self->in_flight_.load() == 0 || self->stopped()) {
            co_return;
        }
        asio::awaitable<bool> idle = wait_for_wake(self->idle_, seen, deadline);
        asio::awaitable<bool> stopping = wait_for_stop(self->stop_, deadline);
        const auto woken = co_await (std::move(idle) || std::move(stopping));
        if (!std::visit([](bool value) { return value; }, woken)) {
            co_return;  // deadline
        }
    }
}

}  // namespace korvo
