// The page's files, served from memory under korvo://app/ with the content-security policy, and
// the guard that keeps the window on them.

#include <string>
#include <string_view>

#include "shell/bridge_call.hpp"
#include "shell/constants.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/mime_type.hpp"

namespace korvo::shell {
namespace {

// Every answer of serve goes through here, so the 404 and 500 replies carry the content-security
// policy and the no-store rule as well.
void finish(WebKitURISchemeRequest* request, const ShellContext& context, int status, std::string_view mime,
            std::string body) {
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // The GBytes points into the string's buffer without copying it, and its free function deletes
    // the string when the last reference goes.
    auto* bytes = new std::string(std::move(body));
    const GBytesPtr data(g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(data.get()));
    const auto length = static_cast<gint64>(g_bytes_get_size(data.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());
    // A plain pointer, since the response takes ownership below; freeing it here as well would be
    // a double free.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Runs for each request under the scheme. It reads backend.context, which run_window sets before
// it registers the scheme.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& backend = *static_cast<Backend*>(data);
    const auto& context = *backend.context;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string path = requested == nullptr || *requested == '\0' || std::string_view(requested) == "/"
                           ? std::string(index_path)
                           : std::string(requested);
    const EmbeddedFile* file = uri != nullptr && is_app_address(uri) ? find_file(context.page, path) : nullptr;
    if (file == nullptr) {
        finish(request, context, 404, "text/plain", "Not found");
        return;
    }
    // A file that fails to decompress becomes a 500 with the error message as its text.
    auto body = decompress(*file);
    if (!body) {
        finish(request, context, 500, "text/plain", body.error().message);
        return;
    }
    finish(request, context, 200, mime_type(path), std::move(body).value());
}

// Returning TRUE tells WebKit that the decision has been made here, so those branches must first
// use or ignore it. FALSE leaves the other kinds, such as response decisions, to WebKit's default
// handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A reload, from a key, a menu or a script, would wipe the page's results.
            const bool reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
            if (uri != nullptr && is_app_address(uri) && !reload) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        // Refuses links that ask for a new window, such as target="_blank", whatever their
        // address.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        default: return FALSE;
    }
}

}  // namespace

// Must run before the first page load, or WebKit would not know the scheme. The backend pointer is
// passed without a destroy function, so it stays owned by the caller.
void install_page_scheme(Backend& backend) {
    const std::string name(scheme);
    auto* security = webkit_web_context_get_security_manager(backend.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    webkit_web_context_register_uri_scheme(backend.web_context.get(), name.c_str(), serve, &backend, nullptr);
}

// Needs backend.view, so it comes after make_view, and before the first load so that this load is
// decided here too.
void install_navigation_guard(Backend& backend) {
    backend.connections.push_back(connect_signal(backend.view.get(), "decide-policy", decide_policy, nullptr));
}

}  // namespace korvo::shell
