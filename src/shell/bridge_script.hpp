#pragma once
// The script put into the app's page before any of its own: window.korvo.

#include <string>
#include <string_view>

namespace korvo::shell {

// How calls reach the process and answers come back.
enum class BridgeTransport {
    // WebKit: window.webkit.messageHandlers.<handler>.postMessage(text) is answered by its promise.
    message_reply,
    // WebView2: window.chrome.webview.postMessage(text) with the call's "id" in the envelope; the
    // answer is posted back as text with the same id first ({"id", "ok", "value" | "error"}). The
    // script puts this into every document, so the script itself keeps out of frames and of
    // pages other than the app's own.
    posted_messages,
};

// invoke(name, args) -> Promise, new Channel(), appVersion() and __deliver(id, sequence, message),
// which the window calls for each channel message and which hands messages on in sequence order,
// each once.
std::string bridge_script(std::string_view token, BridgeTransport transport = BridgeTransport::message_reply);

}  // namespace korvo::shell
