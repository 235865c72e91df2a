// The URL-opener facility: hands a web address to the user's default browser.

#include <string>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {

decltype(Facilities::open_url) url_opener_facility(Backend&) {
    // Runs on the window's thread, whose COM apartment shell extensions may use.
    return [](const std::string& url) -> Result<Done> {
        const std::wstring target = wide_from_utf8(url);
        SHELLEXECUTEINFOW request{};
        request.cbSize = sizeof request;
        // Returns once the browser has been started; failures come back as codes, not boxes.
        request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        request.lpVerb = L"open";
        request.lpFile = target.c_str();
        request.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExW(&request) == FALSE) {
            return Error{os_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()))};
        }
        return Done{};
    };
}

}  // namespace korvo::shell
