// The invoke bridge: the page posts each call as JSON text with its id; the answer is posted back
// as text carrying the same id. Channel messages are pushed into the page by script.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge_call.hpp"
#include "shell/bridge_script.hpp"
#include "shell/constants.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

// On the window's thread: {"id":N,"ok":...}, to the document that made the call only (a new
// document numbers its calls from 1 again).
void send_answer(Backend& backend, std::uint64_t document, std::uint64_t id,
                 const Result<nlohmann::ordered_json>& answer) {
    if (!backend.view || backend.window.load() == nullptr || current_document(backend.shell.channels) != document) {
        return;
    }
    backend.view->PostWebMessageAsString(wide_from_utf8(posted_answer_json(id, answer)).c_str());
}

// One call, answered at most once; a call its command never answered is rejected rather than
// left hanging.
struct PendingCall {
    Backend& backend;
    std::uint64_t document;
    std::uint64_t id;
    bool answered = false;

    PendingCall(Backend& owner, std::uint64_t caller, std::uint64_t call)
        : backend(owner), document(caller), id(call) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!answered) {
            post(backend.shell.queue, [&backend = backend, document = document, id = id] {
                send_answer(backend, document, id, Error{std::string(dropped_call_refusal)});
            });
        }
    }
};

void answer_on_window_thread(const std::shared_ptr<PendingCall>& pending, Result<nlohmann::ordered_json> answer) {
    pending->answered = true;
    auto& backend = pending->backend;
    if (on_main_thread(backend)) {
        send_answer(backend, pending->document, pending->id, answer);
        return;
    }
    post(backend.shell.queue, [&backend, document = pending->document, id = pending->id, answer = std::move(answer)] {
        send_answer(backend, document, id, answer);
    });
}

// Checks the call inside the event and runs its command after the event has returned: a command
// may run a nested message loop (the opener's ShellExecuteExW), which WebView2 does not support
// inside its events.
HRESULT receive_call(Backend& backend, ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskText message;
    if (FAILED(args->TryGetWebMessageAsString(&message.text)) || message.text == nullptr) {
        return S_OK;  // no text, so no call of the script and no id to answer
    }
    CoTaskText source;
    const bool has_source = SUCCEEDED(args->get_Source(&source.text)) && source.text != nullptr;
    auto posted = accept_posted_call(has_source ? utf8_from_wide(source.text) : std::string(),
                                     utf8_from_wide(message.text), backend.shell.token, backend.shell.channels);
    if (!posted) {
        return S_OK;
    }
    const std::uint64_t document = current_document(backend.shell.channels);
    if (!posted->call) {
        send_answer(backend, document, posted->id, pass_up(posted->call));
        return S_OK;
    }
    auto pending = std::make_shared<PendingCall>(backend, document, posted->id);
    post(backend.shell.queue, [&backend, call = std::move(posted->call.value()), pending]() mutable {
        run_bridge_call(std::move(call), backend.shell.handler, [pending](Result<nlohmann::ordered_json> answer) {
            answer_on_window_thread(pending, std::move(answer));
        });
    });
    return S_OK;
}

void run_script(Backend& backend, const std::string& text) {
    if (!backend.view || backend.window.load() == nullptr) {  // closed: the view is going away
        return;
    }
    const auto script = wide_from_utf8(text);
    backend.view->ExecuteScript(
        script.c_str(), make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                            IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
                            .Get());
}

void deliver(Backend& backend, const ChannelMessage& message) {
    run_script(backend, delivery_script(message));
}

}  // namespace

void restore_list(Backend& backend) {
    const auto devices = kept_devices(backend.shell.channels);
    if (!devices.empty()) {
        run_script(backend, restore_script(devices));
    }
}

decltype(Facilities::open_channel) channel_facility(Backend& backend) {
    return open_channel_facility(backend.shell,
                                 [&backend](const ChannelMessage& message) { deliver(backend, message); });
}

bool install_bridge(Backend& backend) {
    EventRegistrationToken token{};
    HRESULT result = backend.view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [&backend](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return receive_call(backend, args);
            })
            .Get(),
        &token);
    // The script goes into every document; it keeps to the app's own top-level page itself. The
    // page is loaded once the script is in place, so that its first document has the bridge.
    if (SUCCEEDED(result)) {
        const auto script = wide_from_utf8(bridge_script(backend.shell.token, BridgeTransport::posted_messages));
        result = backend.view->AddScriptToExecuteOnDocumentCreated(
            script.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                [&backend](HRESULT added, LPCWSTR) {
                                    if (!backend.view) {  // closed meanwhile
                                        return S_OK;
                                    }
                                    if (FAILED(added)) {
                                        fail_window(backend, "the page's bridge could not be added", added);
                                    } else {
                                        load_page(backend);
                                    }
                                    return S_OK;
                                })
                                .Get());
    }
    if (FAILED(result)) {
        fail_window(backend, "the page's bridge could not be added", result);
        return false;
    }
    return true;
}

}  // namespace korvo::shell
