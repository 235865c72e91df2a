// The window `main`: the web view showing the page, its size limits and icons, its menu and keys,
// and the event loop.

#include <string>
#include <vector>

#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

GObjectPtr<WebKitWebView> make_view(Backend& backend) {
    auto settings = adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr));
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context.get(), "user-content-manager",
                              backend.content_manager.get(), "settings", settings.get(), "is-controlled-by-automation",
                              backend.options.automation ? TRUE : FALSE, nullptr);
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
    static_cast<Backend*>(data)->window.reset();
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
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    // The view fills the window, so its minimum is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(backend.view.get()), context.window.min_width, context.window.min_height);
    gtk_window_set_resizable(window, context.window.resizable ? TRUE : FALSE);
    if (context.window.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    set_icons(window, load_icons(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(backend.view.get()));
    backend.connections.push_back(connect_signal(backend.window.get(), "destroy", window_destroyed, &backend));
    backend.connections.push_back(connect_signal(backend.view.get(), "context-menu", context_menu, nullptr));
    backend.connections.push_back(connect_signal(backend.view.get(), "key-press-event", key_pressed, nullptr));

    webkit_web_view_load_uri(backend.view.get(), context.start_page.c_str());
    gtk_widget_show_all(backend.window.get());
    gtk_widget_grab_focus(GTK_WIDGET(backend.view.get()));
    gtk_main();
    return Done{};
}

}  // namespace korvo::shell
