// Automation: started with --automation, the window lets WebKitWebDriver drive it. The driver's
// session gets this window's own view, so tests see exactly what a user sees.

#include <charconv>
#include <string>
#include <string_view>

#include "base/common/constants.hpp"
#include "shell/constants.hpp"
#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

// "2.0.0" -> 2, 0, 0
void set_version(WebKitApplicationInfo* info, std::string_view version) {
    guint64 parts[3] = {0, 0, 0};
    for (auto& part : parts) {
        // from_chars leaves a part at 0 when it finds no digits or the number overflows, so
        // missing parts stay 0: "2.1" reads 2, finds the dot, reads 1, is then empty and stops,
        // giving 2, 1, 0.
        const auto [end, failure] = std::from_chars(version.data(), version.data() + version.size(), part);
        version.remove_prefix(static_cast<std::size_t>(end - version.data()));
        if (failure != std::errc{} || version.empty() || version.front() != '.') {
            break;
        }
        version.remove_prefix(1);
    }
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
}

// Answers the driver's request for a view with the one run_window made, instead of creating
// another. The pointer is borrowed; the backend keeps its reference.
WebKitWebView* driven_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Backend*>(data)->view.get();
}

// The handler for create-web-view has to be connected here, because the session object first
// becomes known when this signal delivers it.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& backend = *static_cast<Backend*>(data);
    const GRefPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), std::string(product::package).c_str());
    set_version(info.get(), product::version);
    webkit_automation_session_set_application_info(session, info.get());
    backend.connections.push_back(connect_signal(session, "create-web-view", driven_view, &backend));
}

}  // namespace

// Needs the web context from start_backend. run_window calls it before the view exists, which
// works because driven_view reads backend.view only when a session asks.
void install_automation(Backend& backend) {
    if (!backend.shell.options.automation) {
        return;
    }
    webkit_web_context_set_automation_allowed(backend.web_context.get(), TRUE);
    backend.connections.push_back(
        connect_signal(backend.web_context.get(), "automation-started", automation_started, &backend));
}

}  // namespace korvo::shell
