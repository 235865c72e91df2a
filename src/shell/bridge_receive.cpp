/*
 * Takes a posted message through its checks, queues its command and queues the answer back to the
 * page. Each accepted message gets one PendingCall, shared by the queued task and the answer
 * function given to the command. Whichever comes first, an answer or the release of the last copy,
 * decides what the page is told.
 */
#include "shell/bridge_receive.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "shell/bridge_call.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

// On the window's thread.
void send_answer(ShellState& state, std::uint64_t document, std::uint64_t id,
                 const Result<nlohmann::ordered_json>& answer) {
    // Compared when the answer is about to run, not when it was queued, since a new document may
    // begin in between.
    if (current_document(state.channels) == document) {
        state.run_script(answer_script(id, answer));
    }
}

// One call of one document; the last copy of its answer function holds it.
struct PendingCall {
    // Held by reference, also by the queued tasks, so the state must outlive them.
    ShellState& state;
    std::uint64_t document;
    std::uint64_t id;
    std::atomic<bool> answered{false};

    PendingCall(ShellState& owner, std::uint64_t caller, std::uint64_t call)
        : state(owner), document(caller), id(call) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!answered) {
            // The task copies what it needs, because this object is gone by the time it runs.
            post(state.queue, [&state = state, document = document, id = id] {
                send_answer(state, document, id, Error{std::string(dropped_call_refusal)});
            });
        }
    }
};

// From any thread.
void answer_call(const std::shared_ptr<PendingCall>& pending, Result<nlohmann::ordered_json> answer) {
    // The exchange lets one caller through even when two threads answer together, and keeps the
    // destructor from sending its refusal.
    if (pending->answered.exchange(true)) {
        return;
    }
    post(pending->state.queue, [&state = pending->state, document = pending->document, id = pending->id,
                                answer = std::move(answer)] { send_answer(state, document, id, answer); });
}

}  // namespace

void receive_call(ShellState& state, std::string_view page, std::string_view text) {
    auto posted = accept_bridge_call(page, text, state.token, state.channels);
    if (!posted) {
        return;
    }
    // The document is noted on arrival; read inside the task, it could already be the next one.
    auto pending = std::make_shared<PendingCall>(state, current_document(state.channels), posted->id);
    post(state.queue, [&state, call = std::move(posted->call), pending]() mutable {
        auto answer = [pending](Result<nlohmann::ordered_json> given) { answer_call(pending, std::move(given)); };
        if (!call) {
            answer(pass_up(call));
            return;
        }
        run_bridge_call(std::move(call).value(), state.handler, std::move(answer));
    });
}

}  // namespace korvo::shell
