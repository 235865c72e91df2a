// The invoke bridge: the page posts each call as JSON text to the script message handler and
// gets the answer as the reply; channel messages are pushed into the page by script.

#include <memory>
#include <string>
#include <utility>

#include "shell/bridge_call.hpp"
#include "shell/bridge_script.hpp"
#include "shell/constants.hpp"
#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

using ReplyPtr = GRefPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// One call's reply, answered at most once and always on the window's thread.
struct PendingReply {
    ReplyPtr reply;                     // empty once answered
    GObjectPtr<JSCContext> js_context;  // where the reply value is made

    PendingReply(WebKitScriptMessageReply* call_reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(call_reply)), js_context(retain(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // A call its command never answered is rejected rather than left hanging. WebKit objects are
    // touched only on the window's thread, so a release elsewhere is handed over to it.
    ~PendingReply() {
        if (reply) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer unanswered) {
                    const ReplyPtr dropped(static_cast<WebKitScriptMessageReply*>(unanswered));
                    webkit_script_message_reply_return_error_message(dropped.get(),
                                                                     std::string(dropped_call_refusal).c_str());
                    return G_SOURCE_REMOVE;
                },
                reply.release(), nullptr);
        }
        if (!on_main_thread()) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer context) {
                    const GObjectPtr<JSCContext> released(static_cast<JSCContext*>(context));
                    return G_SOURCE_REMOVE;
                },
                js_context.release(), nullptr);
        }
    }
};

void send_reply(PendingReply& pending, const Result<nlohmann::ordered_json>& answer) {
    if (!pending.reply) {
        return;
    }
    const auto text = answer_json(answer);
    auto value = adopt(jsc_value_new_string(pending.js_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
    pending.reply.reset();
}

gboolean receive_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& backend = *static_cast<Backend*>(data);
    const char* page = backend.view ? webkit_web_view_get_uri(backend.view.get()) : nullptr;
    const GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    auto call = accept_bridge_call(page != nullptr ? page : "", text ? text.get() : "", backend.shell.token,
                                   backend.shell.channels);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().message.c_str());
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    run_bridge_call(std::move(*call), backend.shell.handler,
                    [queue = &backend.shell.queue, pending](Result<nlohmann::ordered_json> answer) {
                        if (on_main_thread()) {
                            send_reply(*pending, answer);
                            return;
                        }
                        post(*queue, [pending, answer = std::move(answer)] { send_reply(*pending, answer); });
                    });
    return TRUE;
}

void deliver(Backend& backend, const ChannelMessage& message) {
    if (backend.window == nullptr) {  // closed: the view is going away
        return;
    }
    const auto script = delivery_script(message);
    webkit_web_view_evaluate_javascript(backend.view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        begin_document(static_cast<Backend*>(data)->shell.channels);
    }
}

}  // namespace

decltype(Facilities::open_channel) channel_facility(Backend& backend) {
    return open_channel_facility(backend.shell,
                                 [&backend](const ChannelMessage& message) { deliver(backend, message); });
}

void install_bridge(Backend& backend) {
    auto* manager = backend.content_manager.get();
    const std::string name(message_handler);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    backend.connections.push_back(
        connect_signal(manager, ("script-message-with-reply-received::" + name).c_str(), receive_call, &backend));

    // Only the app's own top-level page gets window.korvo, and with it the token.
    const std::string own_pages = std::string(origin) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    const auto source = bridge_script(backend.shell.token);
    const GRefPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());

    backend.connections.push_back(connect_signal(backend.view.get(), "load-changed", load_changed, &backend));
}

}  // namespace korvo::shell
