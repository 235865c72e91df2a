#pragma once
// A scan session on a test-owned io_context whose identifications answer from a script: each
// address gets the identities listed for it, one per identification, the last one repeating.
// The sink keeps every event it is given.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/common/constants.hpp"
#include "base/runtime/as_values.hpp"
#include "core/session/scan_session.hpp"
#include "support/address_values.hpp"

namespace korvo::testing {

struct IdentifyScript {
    std::mutex mutex;
    std::map<std::string, std::vector<UnitIdentity>> answers;  // by dotted address
    std::vector<IdentifyRequest> requests;                     // every identification, in start order
    std::shared_ptr<asio::steady_timer> gate;  // when set, identifications wait for it to expire or be cancelled
};

// Counted as started at once; with the gate set it then pauses, as a real identification waits
// for the unit's answers.
inline asio::awaitable<UnitIdentity> scripted_identify(std::shared_ptr<IdentifyScript> script,
                                                       IdentifyRequest request) {
    std::shared_ptr<asio::steady_timer> gate;
    {
        std::lock_guard lock(script->mutex);
        script->requests.push_back(request);
        gate = script->gate;
    }
    if (gate) {
        co_await gate->async_wait(as_values);
    }
    std::lock_guard lock(script->mutex);
    auto& queue = script->answers[format_ipv4(request.address)];
    UnitIdentity identity{.starting = true};  // an address that answers nothing
    if (!queue.empty()) {
        identity = queue.front();
        if (queue.size() > 1) {
            queue.erase(queue.begin());
        }
    }
    co_return identity;
}

inline UnitIdentity unit(std::string mac, Product product = Product::Orb, std::optional<std::string> status = "OK",
                         bool starting = false) {
    return UnitIdentity{.mac = as_mac(mac),
                        .interface = "eth0",
                        .product = product,
                        .firmware = "1.0",
                        .status = std::move(status),
                        .starting = starting};
}

struct SessionFixture {
    asio::io_context context;
    std::shared_ptr<IdentifyScript> script = std::make_shared<IdentifyScript>();
    std::shared_ptr<std::vector<ScanEvent>> sent = std::make_shared<std::vector<ScanEvent>>();
    std::shared_ptr<StopSignal> stop = make_stop_signal();
    std::shared_ptr<ScanSession> session;

    SessionFixture() {
        identify_with(
            [answers = script](IdentifyRequest request, ProbeSettings) { return scripted_identify(answers, request); });
    }

    // A new session, before anything is reported, whose identifications are made by identify.
    void identify_with(IdentifyFunction identify) {
        session = make_scan_session(ProbeSettings{}, stop,
                                    EventSink{[events = sent](const ScanEvent& event) { events->push_back(event); }},
                                    context.get_executor(), std::move(identify));
    }

    void answer(const std::string& address, std::vector<UnitIdentity> identities) {
        std::lock_guard lock(script->mutex);
        script->answers[address] = std::move(identities);
    }

    // From now on identifications pause until the gate is cancelled (or the stop abandons them).
    void gate_identifications() {
        script->gate = std::make_shared<asio::steady_timer>(context, std::chrono::steady_clock::time_point::max());
    }

    void report(const std::string& address, FindSource source, std::optional<MacAnswer> known = std::nullopt) {
        session->report_found(IdentifyRequest{.address = ip(address), .known_mac = std::move(known)}, source);
    }

    // Runs every identification started so far (and any they start) to its end.
    void settle() {
        context.restart();
        context.run();
    }

    // The same, but gives up after limit: an identification held at the gate keeps it busy.
    void settle_for(Duration limit) {
        context.restart();
        context.run_for(limit);
    }

    std::size_t identifications() {
        std::lock_guard lock(script->mutex);
        return script->requests.size();
    }

    // The events sent since the last call.
    std::vector<ScanEvent> take_sent() {
        auto events = std::move(*sent);
        sent->clear();
        return events;
    }

    // A copy of the device table as it stands.
    DeviceTable table() {
        return session->read_table([](const DeviceTable& table) { return table; }).first;
    }

    Device device(const std::string& key) { return table().devices().at(key); }

    std::size_t device_count() { return table().devices().size(); }
};

}  // namespace korvo::testing
