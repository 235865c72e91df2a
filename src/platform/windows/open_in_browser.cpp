#include "platform/open_in_browser.hpp"

#include <windows.h>
// After windows.h, whose types they use.
#include <objbase.h>
#include <shellapi.h>

#include <system_error>

#include "platform/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace korvo {

Result<Done> open_in_browser(const std::string& url) {
    const std::wstring target = wide_from_utf8(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // Failures come back as codes instead of message boxes.
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = target.c_str();
    request.nShow = SW_SHOWNORMAL;
    // Shell extensions may use COM on the calling thread. On a thread whose apartment is started
    // already, such as the window's, this only counts it once more.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool opened = ShellExecuteExW(&request) != FALSE;
    const DWORD failure = opened ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (!opened) {
        return Error{os_error_text(std::error_code(static_cast<int>(failure), std::system_category()))};
    }
    return Done{};
}

}  // namespace korvo
