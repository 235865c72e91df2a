// The window `main`: the web view showing the page, its size limits and icons, its menu and keys,
// and the event loop.

#include <algorithm>
#include <string>
#include <vector>

#include "shell/gtk/backend.hpp"
#include "shell/window_placement.hpp"

namespace korvo::shell {
namespace {

// The size GTK sets is the window's inside; a window manager adds its title bar above it, which
// GTK cannot measure before the window is shown.
constexpr int title_bar_allowance = 40;

// The work areas of the display's monitors, the primary one first, less the title bar.
std::vector<Rect> work_areas(GdkDisplay* display) {
    std::vector<Rect> areas;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const Rect work{area.x, area.y, area.width, std::max(area.height - title_bar_allowance, 1)};
        areas.insert(monitor == primary ? areas.begin() : areas.end(), work);
    }
    return areas;
}

// Opens the window where it was last, or fitted to the primary work area; its least size is fitted
// to the work area too, so that on a small screen at a large scale all of it can be seen.
void place_window(Backend& backend, GtkWindow* window, const WindowSettings& settings) {
    const auto areas = work_areas(gtk_widget_get_display(GTK_WIDGET(window)));
    const Size wanted{settings.width, settings.height};
    const Size least{settings.min_width, settings.min_height};
    auto& placement = backend.shell.placement;
    placement = {{0, 0, wanted.width, wanted.height}, false};
    if (!areas.empty()) {
        placement = initial_placement(saved_placement(backend.shell), wanted, least, areas, areas.front());
        gtk_window_move(window, placement.bounds.x, placement.bounds.y);
    }
    const auto& bounds = placement.bounds;
    const Size fitted = fit_within(least, {bounds.width, bounds.height});
    // The view fills the window, so its minimum is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(backend.view.get()), fitted.width, fitted.height);
    gtk_window_set_default_size(window, bounds.width, bounds.height);
    if (placement.maximised) {
        gtk_window_maximize(window);
    }
}

// The normal rectangle is followed while the window is neither maximised nor minimised, so that a
// maximised window is restored to it on the next run.
gboolean window_configured(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& placement = static_cast<Backend*>(data)->shell.placement;
    auto* window = GTK_WINDOW(widget);
    GdkWindow* shown = gtk_widget_get_window(widget);
    const bool normal = gtk_window_is_maximized(window) == FALSE && shown != nullptr &&
                        (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) == 0;
    if (normal) {
        auto& bounds = placement.bounds;
        gtk_window_get_position(window, &bounds.x, &bounds.y);
        gtk_window_get_size(window, &bounds.width, &bounds.height);
    }
    return FALSE;
}

gboolean window_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
        static_cast<Backend*>(data)->shell.placement.maximised =
            (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    }
    return FALSE;
}

// A driven window closes when the driver closes its view, as at the end of a session.
void view_closed(WebKitWebView*, gpointer data) {
    auto& backend = *static_cast<Backend*>(data);
    if (backend.window) {
        gtk_widget_destroy(backend.window.get());
    }
}

GObjectPtr<WebKitWebView> make_view(Backend& backend) {
    auto settings = adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr));
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context.get(), "user-content-manager",
                              backend.content_manager.get(), "settings", settings.get(), "is-controlled-by-automation",
                              backend.shell.options.automation ? TRUE : FALSE, nullptr);
    return retain(WEBKIT_WEB_VIEW(view));
}

std::vector<GObjectPtr<GdkPixbuf>> load_icons(const ShellContext& context) {
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    for (const auto& png : context.icons) {
        auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) {
            break;
        }
        const bool loaded =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
            icons.push_back(retain(pixbuf));
        }
    }
    return icons;
}

void set_icons(GtkWindow* window, const std::vector<GObjectPtr<GdkPixbuf>>& icons) {
    if (icons.empty()) {
        return;
    }
    GList* list = nullptr;  // borrows the references; the setters take their own
    for (const auto& icon : icons) {
        list = g_list_append(list, icon.get());
    }
    gtk_window_set_default_icon_list(list);
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

// The web view's own menu offers Back, Forward, Stop and Reload, and a reload would wipe the
// results: only the editing actions stay (Copy on selected text; Cut, Copy and Paste in a field),
// and where none applies there is no menu.
gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE: break;
            default: webkit_context_menu_remove(menu, entry);
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
}

// Reload keys (F5, Ctrl+R, Ctrl+Shift+R) would wipe the results; the navigation guard refuses
// reloads, and here the keys stop before the view. Every other key, Esc and Ctrl+E among them,
// goes on to the page.
gboolean key_pressed(GtkWidget*, GdkEventKey* event, gpointer) {
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    return key == GDK_KEY_F5 || (control && key == GDK_KEY_r) ? TRUE : FALSE;
}

void window_destroyed(GtkWidget*, gpointer data) {
    auto& backend = *static_cast<Backend*>(data);
    keep_placement(backend.shell);
    backend.window.reset();
    gtk_main_quit();
}

}  // namespace

Result<Done> run_window(Backend& backend, const ShellContext& context) {
    backend.context = &context;
    install_page_scheme(backend);
    install_automation(backend);
    backend.view = make_view(backend);
    install_navigation_guard(backend);
    install_bridge(backend);

    // GTK owns a toplevel until it is destroyed; the backend keeps a reference of its own.
    backend.window = retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* window = GTK_WINDOW(backend.window.get());
    gtk_window_set_title(window, context.window.title.c_str());
    gtk_widget_set_name(backend.window.get(), context.window.label.c_str());
    gtk_window_set_resizable(window, context.window.resizable ? TRUE : FALSE);
    place_window(backend, window, context.window);
    set_icons(window, load_icons(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(backend.view.get()));
    backend.connections.push_back(connect_signal(backend.window.get(), "destroy", window_destroyed, &backend));
    backend.connections.push_back(connect_signal(backend.view.get(), "context-menu", context_menu, nullptr));
    backend.connections.push_back(connect_signal(backend.view.get(), "key-press-event", key_pressed, nullptr));
    backend.connections.push_back(connect_signal(backend.window.get(), "configure-event", window_configured, &backend));
    backend.connections.push_back(
        connect_signal(backend.window.get(), "window-state-event", window_state_changed, &backend));
    if (backend.shell.options.automation) {
        backend.connections.push_back(connect_signal(backend.view.get(), "close", view_closed, &backend));
    }

    webkit_web_view_load_uri(backend.view.get(), context.start_page.c_str());
    gtk_widget_show_all(backend.window.get());
    gtk_widget_grab_focus(GTK_WIDGET(backend.view.get()));
    gtk_main();
    return Done{};
}

}  // namespace korvo::shell
