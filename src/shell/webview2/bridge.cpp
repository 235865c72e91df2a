// The invoke bridge: the page posts each call as text with window.chrome.webview.postMessage;
// answers and channel messages are handed to the page by script.

#include <string>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge_call.hpp"
#include "shell/bridge_receive.hpp"
#include "shell/bridge_script.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

HRESULT receive_message(Backend& backend, ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskText message;
    if (FAILED(args->TryGetWebMessageAsString(&message.text)) || message.text == nullptr) {
        return S_OK;  // no text, so no call of the script and no id to answer
    }
    CoTaskText source;
    const bool has_source = SUCCEEDED(args->get_Source(&source.text)) && source.text != nullptr;
    receive_call(backend.shell, has_source ? utf8_from_wide(source.text) : std::string(), utf8_from_wide(message.text));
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

}  // namespace

void restore_list(Backend& backend) {
    const auto devices = kept_devices(backend.shell.channels);
    if (!devices.empty()) {
        backend.shell.run_script(restore_script(devices));
    }
}

bool install_bridge(Backend& backend) {
    backend.shell.run_script = [&backend](const std::string& script) { run_script(backend, script); };
    EventRegistrationToken token{};
    HRESULT result = backend.view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [&backend](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return receive_message(backend, args);
            })
            .Get(),
        &token);
    // The script goes into every document; it keeps to the app's own top-level page itself. The
    // page is loaded once the script is in place, so that its first document has the bridge.
    if (SUCCEEDED(result)) {
        const auto script = wide_from_utf8(bridge_script(backend.shell.token, "window.chrome.webview"));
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
