#pragma once
// A scan session on a test-owned io_context whose identifications answer from a script: each
// address gets the identities listed for it, one per identification, the last one repeating.
// The sink keeps every message it is given.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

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
    std::shared_ptr<std::vector<nlohmann::ordered_json>> sent = std::make_shared<std::vector<nlohmann::ordered_json>>();
    std::shared_ptr<StopSignal> stop = make_stop_signal();
    std::shared_ptr<ScanSession> session;

    SessionFixture() {
        auto messages = sent;
        auto answers = script;
        session = make_scan_session(
            ProbeSettings{}, stop,
            EventSink{[messages](const ScanEvent& event) { messages->push_back(to_json(event)); }},
            context.get_executor(),
            [answers](IdentifyRequest request, ProbeSettings) { return scripted_identify(answers, request); });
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
        report_found(session, IdentifyRequest{.address = ip(address), .known_mac = std::move(known)}, source);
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

    // The messages sent since the last call.
    std::vector<nlohmann::ordered_json> take_sent() {
        auto messages = std::move(*sent);
        sent->clear();
        return messages;
    }

    Device device(const std::string& key) {
        std::lock_guard lock(session->table_mutex);
        return session->table.devices().at(key);
    }

    std::size_t device_count() {
        std::lock_guard lock(session->table_mutex);
        return session->table.devices().size();
    }
};

}  // namespace korvo::testing
