// Opening a web address on Windows: the shell's "open" verb starts the default browser.

#include "platform/windows/open_in_browser.hpp"
#include "cli/headless_facilities.hpp"

namespace korvo::cli {

Result<Done> open_in_browser(const std::string& url) {
    return open_in_default_browser(url);
}

}  // namespace korvo::cli
