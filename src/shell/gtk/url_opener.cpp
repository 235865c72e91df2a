// The URL-opener facility: hands a web address to the user's default browser.

#include <string>

#include "shell/gtk/backend.hpp"

namespace korvo::shell {

decltype(Facilities::open_url) url_opener_facility(Backend&) {
    return [](const std::string& url) -> Result<Done> {
        auto launch = adopt(gdk_display_get_app_launch_context(gdk_display_get_default()));
        GError* failure = nullptr;
        // Returns once the handler has been started; the browser loads the page on its own.
        if (g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), &failure) == FALSE) {
            GErrorPtr error(failure);
            return Error{error ? error->message : "the address could not be handed over"};
        }
        return Done{};
    };
}

}  // namespace korvo::shell
