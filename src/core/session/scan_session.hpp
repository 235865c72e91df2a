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

struct ScanSession {
    ProbeSettings identify_settings;
    std::shared_ptr<StopSignal> stop;
    EventSink sink;
    asio::any_io_executor executor;  // the pool the scan's tasks run on, each on a strand of its own
    IdentifyFunction identify;

    std::mutex table_mutex;  // taken before pending_mutex when both are needed
    DeviceTable table;
    std::mutex pending_mutex;
    std::unordered_map<Ipv4, PendingIdentification> pending;
    std::atomic<std::uint32_t> in_flight{0};  // running or waiting
    WakeNotifier idle;
    // Guarded by pending_mutex: the identifications running, and those waiting for a place. Those
    // within this computer's networks go first, so that a flood of far senders cannot hold back
    // the units beside it; far ones are still identified, after them.
    std::size_t identify_concurrency = session::identify_concurrency;
    std::size_t identify_waiting_limit = session::identify_waiting_limit;  // near and far together
    std::size_t running = 0;
    std::deque<IdentifyRequest> waiting_near;
    std::deque<IdentifyRequest> waiting_far;

    // This computer's networks, renewed on every listening pass: a silent unit outside all of
    // them is out of reach. None known: every unit counts as within reach. Taken after
    // pending_mutex when both are needed.
    std::mutex networks_mutex;
    std::vector<Ipv4Network> networks;

    // Events are queued under the table lock, so they leave in the order the table changed, and
    // sent by one task at a time with no lock held; a task that finds another one sending leaves
    // its events to it. Taken after table_mutex, never together with pending_mutex.
    std::mutex outbox_mutex;
    std::deque<QueuedEvents> outbox;
    bool sending = false;
    std::uint64_t queued = 0;     // batches put in the outbox so far
    std::uint64_t delivered = 0;  // of those, batches sent (or dropped after a stop)
    WakeNotifier delivery;        // woken each time a batch has been delivered
};

// A new strand on the pool behind executor, for one task of the scan: its handlers never run at
// once (awaiting two operations together needs that), while different tasks run on different
// threads. When executor is itself a strand, the new one is made on the pool beneath it.
asio::any_io_executor task_executor(const asio::any_io_executor& executor);

std::shared_ptr<ScanSession> make_scan_session(ProbeSettings identify_settings, std::shared_ptr<StopSignal> stop,
                                               EventSink sink, asio::any_io_executor executor,
                                               IdentifyFunction identify);

// Hands over an address found by discovery or the sweep; starts its identification when needed.
// Never waits on the network.
void report_found(const std::shared_ptr<ScanSession>& session, IdentifyRequest request, FindSource source);

// Asks again over HTTP every address of every unit not settled: still starting, identified as
// Unknown, or whose web page failed; whoever found it, and the flags of the units do not change.
// The identifications wait for a place as reported ones do.
void recheck_unsettled(const std::shared_ptr<ScanSession>& session);

// Asks again over HTTP every address of every unit not reachable, as heard on the adapter of the
// network it was heard in where this computer still has that network.
void recheck_unreachable(const std::shared_ptr<ScanSession>& session);

// Replaces the networks of this computer that decide whether a silent unit is in reach.
void set_local_networks(ScanSession& session, std::vector<Ipv4Network> networks);

// The same, and when the networks differ from those held (in any order) every unit not reachable
// is asked again: this computer may reach it now. True when they changed.
bool renew_local_networks(const std::shared_ptr<ScanSession>& session, std::vector<Ipv4Network> networks);

// Whether the table holds a unit not reachable.
bool holds_unreachable(ScanSession& session);

// Fills the network of an identity not reachable: that of the adapter it was heard on, while this
// computer still has it.
void locate_unreachable(ScanSession& session, UnitIdentity& identity, std::optional<Ipv4> heard_on);

// Reports, marked answering slowly, every unit whose identification still runs and whose MAC
// answer is known, so that the scan's answer leaves none of them out.
void report_answering_slowly(ScanSession& session);

// The number of event batches queued so far; read with the table as the summary counts it, so that
// wait_for_delivery can wait for exactly the events behind those counts.
std::uint64_t events_queued(ScanSession& session);

// Returns once the first `upto` batches are out (sent, or dropped after a stop), or at the limit.
asio::awaitable<void> wait_for_delivery(std::shared_ptr<ScanSession> session, std::uint64_t upto, Duration limit);

// Merges one identification result into the table and sends the resulting events.
void apply_identity(ScanSession& session, Ipv4 address, const UnitIdentity& identity);

// Sends one event unless the scan is stopped.
void emit(ScanSession& session, const ScanEvent& event);

// Whether the scan is stopped.
bool stopped(const ScanSession& session);

// Settling: returns when no identification is in flight, the scan is stopped, or the deadline has
// passed. Woken by the idle notifier or the stop, never polls.
asio::awaitable<void> wait_for_identifications(std::shared_ptr<ScanSession> session, Duration limit);

}  // namespace korvo
