#include "shell/gtk/backend.hpp"

#include <string>

#include "base/common/constants.hpp"
#include "shell/bridge_call.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

gboolean drain_queue(gpointer queue) {
    drain(*static_cast<MainThreadQueue*>(queue));
    return G_SOURCE_REMOVE;
}

GObjectPtr<WebKitWebContext> make_web_context(const LaunchOptions& options) {
    // A driven window keeps nothing between runs; the user's window keeps the page's local storage.
    if (options.automation) {
        return adopt(webkit_web_context_new_ephemeral());
    }
    const std::string folder(data_folder);
    GCharPtr data(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
    auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.get(), "base-cache-directory",
                                                         cache.get(), nullptr));
    return adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace

Backend::~Backend() {
    connections.clear();
    g_idle_remove_by_data(&shell.queue);
    discard(shell.queue);
    if (window) {
        gtk_widget_destroy(window.get());
    }
}

void BackendDeleter::operator()(Backend* backend) const {
    delete backend;
}

Result<BackendHandle> start_backend(int& argc, char**& argv, const LaunchOptions& options) {
    const std::string package_name(product::package);
    const std::string product_name(product::name);
    g_set_prgname(package_name.c_str());
    g_set_application_name(product_name.c_str());
    if (gtk_init_check(&argc, &argv) == FALSE) {
        return Error{"cannot open the display"};
    }
    // After gtk_init, which derives the class from the program name: WM_CLASS matches the desktop file.
    gdk_set_program_class(package_name.c_str());
    BackendHandle backend(new Backend{.shell = {.options = options, .token = make_bridge_token()}});
    backend->shell.queue.wake = [queue = &backend->shell.queue] {
        // Idle sources of equal priority run in the order they were added, after pending input.
        g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, queue, nullptr);
    };
    backend->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    backend->web_context = make_web_context(options);
    backend->content_manager = adopt(webkit_user_content_manager_new());
    backend->shell.placement_file = placement_file(options, g_get_user_state_dir());
    return backend;
}

ShellState& shell_state(Backend& backend) {
    return backend.shell;
}

}  // namespace korvo::shell
