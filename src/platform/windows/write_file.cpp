#include "platform/write_file.hpp"

#include <windows.h>

#include <algorithm>

namespace korvo {
namespace {

std::error_code last_error() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view content) {
    // Not shared while it is written: a file that another program holds open fails with that
    // program's sharing violation instead of being written under it.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::error_code error;
    while (!content.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(content.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), piece, &written, nullptr)) {
            error = last_error();
            break;
        }
        content.remove_prefix(written);
    }
    if (!CloseHandle(file) && !error) {
        error = last_error();
    }
    return error;
}

std::error_code probe_writable(const std::filesystem::path& path) {
    // The attributes of the entry itself: a link is not followed to decide whether it exists.
    const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A new file goes away again when its handle closes.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                                    exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    CloseHandle(file);
    return {};
}

}  // namespace korvo
