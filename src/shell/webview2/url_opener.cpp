// The URL-opener facility: hands a web address to the user's default browser.

#include "platform/open_in_browser.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {

decltype(Facilities::open_url) url_opener_facility(Backend&) {
    return open_in_browser;
}

}  // namespace korvo::shell
