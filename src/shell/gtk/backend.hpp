#pragma once
// The GTK backend: its widgets and WebKit objects around the portable ShellState. One per process,
// created by start_backend before the window opens.

#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"
#include "shell/shell_state.hpp"

namespace korvo::shell {

struct Backend {
    ShellState shell;
    GtkClipboard* clipboard = nullptr;  // owned by GTK; null when the display has none
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content_manager;
    const ShellContext* context = nullptr;  // while the window runs
    GObjectPtr<GtkWidget> window;           // a reference of our own; empty once the window is destroyed
    GObjectPtr<WebKitWebView> view;
    std::vector<SignalConnection> connections;  // declared last: disconnected before anything goes

    ~Backend();
};

// Pieces of the window, one file each.
void install_page_scheme(Backend& backend);
void install_navigation_guard(Backend& backend);
void install_bridge(Backend& backend);
void install_automation(Backend& backend);

}  // namespace korvo::shell
