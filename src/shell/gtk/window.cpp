// The window `main`: the web view showing the page, its size limits and icons, and the event loop.

#include <string>

#include "shell/gtk/backend.hpp"

namespace korvo::shell {
namespace {

GObjectPtr<WebKitWebView> make_view(Backend& backend) {
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context.get(), "user-content-manager",
                              backend.content_manager.get(), "settings", settings, "is-controlled-by-automation",
                              backend.options.automation ? TRUE : FALSE, nullptr);
    g_object_unref(settings);
    return retain(WEBKIT_WEB_VIEW(view));
}

GList* load_icons(const ShellContext& context) {
    GList* icons = nullptr;
    for (const auto& png : context.icons) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader == nullptr) {
            break;
        }
        const bool loaded =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (pixbuf != nullptr) {
            icons = g_list_append(icons, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    return icons;
}

void window_destroyed(GtkWidget*, gpointer data) {
    static_cast<Backend*>(data)->window = nullptr;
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

    backend.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(backend.window);
    gtk_window_set_title(window, context.window.title.c_str());
    gtk_widget_set_name(backend.window, context.window.label.c_str());
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    // The view fills the window, so its minimum is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(backend.view.get()), context.window.min_width, context.window.min_height);
    gtk_window_set_resizable(window, context.window.resizable ? TRUE : FALSE);
    if (context.window.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (GList* icons = load_icons(context)) {
        gtk_window_set_default_icon_list(icons);
        gtk_window_set_icon_list(window, icons);
        g_list_free_full(icons, g_object_unref);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(backend.view.get()));
    backend.connections.push_back(connect_signal(backend.window, "destroy", window_destroyed, &backend));

    webkit_web_view_load_uri(backend.view.get(), context.start_page.c_str());
    gtk_widget_show_all(backend.window);
    gtk_widget_grab_focus(GTK_WIDGET(backend.view.get()));
    gtk_main();
    return Done{};
}

}  // namespace korvo::shell
