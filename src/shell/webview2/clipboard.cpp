// The clipboard facility: copy_text puts the text on the system clipboard as CF_UNICODETEXT.

#include <cstring>
#include <string>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/webview2/backend.hpp"

namespace korvo::shell {
namespace {

Error last_error() {
    return Error{os_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()))};
}

}  // namespace

decltype(Facilities::copy_text) clipboard_facility(Backend& backend) {
    // Called on the window's thread, which owns the clipboard while it writes.
    return [&backend](const std::string& text) -> Result<Done> {
        const std::wstring wide = wide_from_utf8(text);
        const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (memory == nullptr) {
            return last_error();
        }
        std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
        GlobalUnlock(memory);
        if (OpenClipboard(backend.window.load()) == FALSE) {
            const auto failure = last_error();
            GlobalFree(memory);
            return failure;
        }
        EmptyClipboard();
        // On success the clipboard owns the memory.
        const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        const auto failure = placed ? Error{} : last_error();
        CloseClipboard();
        if (!placed) {
            GlobalFree(memory);
            return failure;
        }
        return Done{};
    };
}

}  // namespace korvo::shell
