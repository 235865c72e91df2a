// The invoke bridge: the page posts each call as text to the script message handler; answers and
// channel messages are handed to the page by script.

#include <string>

#include "shell/bridge_receive.hpp"
#include "shell/bridge_script.hpp"
#include "shell/constants.hpp"
#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

void receive_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto& backend = *static_cast<Backend*>(data);
    const char* page = backend.view ? webkit_web_view_get_uri(backend.view.get()) : nullptr;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    const GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    receive_call(backend.shell, page != nullptr ? page : "", text ? text.get() : "");
}

void run_script(Backend& backend, const std::string& script) {
    if (backend.window == nullptr) {  // closed: the view is going away
        return;
    }
    webkit_web_view_evaluate_javascript(backend.view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        begin_document(static_cast<Backend*>(data)->shell.channels);
    }
}

}  // namespace

void install_bridge(Backend& backend) {
    backend.shell.run_script = [&backend](const std::string& script) { run_script(backend, script); };
    auto* manager = backend.content_manager.get();
    const std::string name(message_handler);
    webkit_user_content_manager_register_script_message_handler(manager, name.c_str());
    backend.connections.push_back(
        connect_signal(manager, ("script-message-received::" + name).c_str(), receive_message, &backend));

    // Only the app's own top-level page gets window.korvo, and with it the token.
    const std::string own_pages = std::string(origin) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    const auto source = bridge_script(backend.shell.token, "window.webkit.messageHandlers." + name);
    const GRefPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());

    backend.connections.push_back(connect_signal(backend.view.get(), "load-changed", load_changed, &backend));
}

}  // namespace korvo::shell
