#include "shell/webview2/com.hpp"

#include <cstring>
#include <system_error>

#include "platform/os_error.hpp"

namespace korvo::shell {

LPWSTR co_task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

std::string hresult_text(HRESULT result) {
    // A Win32 code wrapped in an HRESULT reads as the Win32 code; FormatMessage knows both.
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
    return os_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace korvo::shell
