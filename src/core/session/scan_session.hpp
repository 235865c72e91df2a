#pragma once
// The shared object of one scan: the device table, the identifications under way and the events.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "core/identify/identify_unit.hpp"
#include "core/probe/mac_answer.hpp"
#include "core/session/constants.hpp"
#include "core/session/device.hpp"
#include "core/session/device_table.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/identify_scheduler.hpp"
#include "core/session/scan_event.hpp"
#include "core/session/stop_signal.hpp"
#include "core/session/wake_notifier.hpp"

namespace korvo {

// How an address gets identified; identify_unit in every scan, a scripted stand-in in tests.
using IdentifyFunction = std::function<asio::awaitable<UnitIdentity>(IdentifyRequest, ProbeSettings)>;

// Events waiting to be sent, in the order they were produced. A batch that ends an identification
// takes in_flight down once its events are out.
struct QueuedEvents {
    std::vector<ScanEvent> events;
    bool ends_identification = false;
};

// An identification started and not yet merged: every source that reported the address meanwhile,
// and its MAC answer once known, so that a scan answering meanwhile can report the unit.
struct PendingIdentification {
    std::set<FindSource> sources;
    std::optional<MacAnswer> mac;
    std::optional<std::string> server;  // the last SERVER text heard for the address meanwhile
};

// The counts behind the session's identifications and events at one moment.
struct SessionCounts {
    std::uint32_t in_flight = 0;  // identifications running or waiting, not yet counted out
    std::size_t running = 0;
    std::size_t waiting = 0;
    std::size_t pending = 0;      // addresses whose identification is under way or waiting
    std::uint64_t queued = 0;     // event batches queued so far
    std::uint64_t delivered = 0;  // of those, batches sent (or dropped after a stop)
};

// Every method is safe from any thread and takes the locks it needs itself, none held while the
// sink runs or an identification starts. Held by a shared_ptr (make_scan_session): the
// identifications it starts keep it alive.
class ScanSession : public std::enable_shared_from_this<ScanSession> {
public:
    ScanSession(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop, EventSink sink,
                asio::any_io_executor executor, IdentifyFunction identify);

    // The pool the scan's tasks run on, each on a strand of its own (task_executor).
    const asio::any_io_executor& executor() const { return executor_; }
    const std::shared_ptr<StopSignal>& stop_signal() const { return stop_; }

    // Whether the scan is stopped.
    bool stopped() const;

    // Hands over an address found by discovery or the sweep; starts its identification when
    // needed. Never waits on the network.
    void report_found(IdentifyRequest request, FindSource source);

    // Asks again over HTTP every address of every unit not settled: still starting, identified as
    // Unknown, or whose web page failed; whoever found it, and the flags of the units do not
    // change. The identifications wait for a place as reported ones do.
    void recheck_unsettled();

    // Asks again over HTTP every address of every unit not reachable, as heard on the adapter of
    // the network it was heard in where this computer still has that network.
    void recheck_unreachable();

    // Replaces the networks of this computer that decide whether a silent unit is in reach.
    void set_local_networks(std::vector<Ipv4Network> networks);

    // The same, and when the networks differ from those held (in any order) every unit not
    // reachable is asked again: this computer may reach it now. True when they changed.
    bool renew_local_networks(std::vector<Ipv4Network> networks);

    // Whether the table holds a unit not reachable.
    bool holds_unreachable();

    // Reports, marked answering slowly, every unit whose identification still runs and whose MAC
    // answer is known, so that the scan's answer leaves none of them out.
    void report_answering_slowly();

    // Sends one event unless the scan is stopped.
    void emit(const ScanEvent& event);

    // Calls read with the device table under its lock and returns its result with the number of
    // event batches queued by then, which carry every change it saw (see wait_for_delivery).
    template <class Read>
    auto read_table(Read&& read) {
        std::lock_guard lock(table_mutex_);
        auto result = std::forward<Read>(read)(std::as_const(table_));
        std::lock_guard outbox_lock(outbox_mutex_);
        return std::pair{std::move(result), queued_};
    }

    SessionCounts counts();

    // Bounds the identifications from now on; the session starts with IdentifyLimits{}.
    void set_identify_limits(IdentifyLimits limits);

    // Settling: returns when no identification is in flight, the scan is stopped, or the limit has
    // passed. Woken by the end of the identifications or the stop, never polls.
    asio::awaitable<void> wait_for_identifications(Duration limit);

    // Returns once the first `upto` event batches are out (sent, or dropped after a stop), or at
    // the limit.
    asio::awaitable<void> wait_for_delivery(std::uint64_t upto, Duration limit);

private:
    static asio::awaitable<void> settle(std::shared_ptr<ScanSession> self, Duration limit);
    static asio::awaitable<void> deliver(std::shared_ptr<ScanSession> self, std::uint64_t upto, Duration limit);
    static asio::awaitable<void> identify_and_merge(std::shared_ptr<ScanSession> self, IdentifyRequest request);

    // Merges one identification result into the table and sends the resulting events.
    void apply_identity(Ipv4 address, const UnitIdentity& identity);
    bool within_reach(Ipv4 address);
    void locate_unreachable(UnitIdentity& identity, std::optional<Ipv4> heard_on);
    void queue_events(QueuedEvents batch);
    void send_queued();
    PendingIdentification take_pending(Ipv4 address);
    bool join_pending(Ipv4 address, FindSource source, const std::optional<std::string>& server);
    bool mark_if_ready(const IdentifyRequest& request, FindSource source);
    void learn_mac(Ipv4 address, const MacAnswer& answer);
    void start_identification(IdentifyRequest request, std::optional<FindSource> source);
    void spawn_identification(IdentifyRequest request);
    void identification_done();
    void finish_identification();
    void recheck(bool (*picked)(const Device&));

    const ProbeSettings identify_settings_;
    const std::shared_ptr<StopSignal> stop_;
    const EventSink sink_;
    const asio::any_io_executor executor_;
    const IdentifyFunction identify_;

    // Lock order: table_mutex_ before pending_mutex_ or outbox_mutex_, never those two together;
    // networks_mutex_ alone. Events are queued under the table lock, so they leave in the order
    // the table changed, and sent by one task at a time with no lock held.
    std::mutex table_mutex_;
    DeviceTable table_;

    std::mutex pending_mutex_;
    std::unordered_map<Ipv4, PendingIdentification> pending_;
    IdentifyScheduler scheduler_;
    std::atomic<std::uint32_t> in_flight_{0};  // running or waiting
    WakeNotifier idle_;

    // This computer's networks, renewed on every listening pass: a silent unit outside all of them
    // is out of reach. None known: every unit counts as within reach.
    std::mutex networks_mutex_;
    std::vector<Ipv4Network> networks_;

    std::mutex outbox_mutex_;
    std::deque<QueuedEvents> outbox_;
    bool sending_ = false;  // a task is sending; one that finds another sending leaves its events to it
    std::uint64_t queued_ = 0;
    std::uint64_t delivered_ = 0;
    WakeNotifier delivery_;  // woken each time a batch has been delivered
};

// A new strand on the pool behind executor, for one task of the scan: its handlers never run at
// once (awaiting two operations together needs that), while different tasks run on different
// threads. When executor is itself a strand, the new one is made on the pool beneath it.
asio::any_io_executor task_executor(const asio::any_io_executor& executor);

std::shared_ptr<ScanSession> make_scan_session(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop,
                                               EventSink sink, asio::any_io_executor executor,
                                               IdentifyFunction identify);

}  // namespace korvo
