// Error texts on Windows: system errors (Win32 and Winsock codes, which is what Asio reports) are
// described by FormatMessageW in the user's language; errno values of the C library by their own
// category.

#include "platform/os_error.hpp"

#include <windows.h>

#include <memory>

#include "base/common/text.hpp"
#include "platform/windows/wide_text.hpp"

namespace korvo {
namespace {

// FormatMessageW knows no text for the code (wine, for instance, has none for Winsock's codes).
constexpr std::string_view unknown_error = "Unknown error";

struct LocalFreeDeleter {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

std::string system_description(DWORD code) {
    wchar_t* raw = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> text(raw);
    if (length == 0 || text == nullptr) {
        return std::string(unknown_error);
    }
    return utf8_from_wide(std::wstring_view(text.get(), length));
}

}  // namespace

std::string os_error_text(const std::error_code& error) {
    const std::string description = error.category() == std::system_category()
                                        ? system_description(static_cast<DWORD>(error.value()))
                                        : error.message();
    // The system's texts end with a full stop and a line break.
    return std::string(trim(description)) + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace korvo
