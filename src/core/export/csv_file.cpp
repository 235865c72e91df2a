#include "core/export/csv_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/common/os_error.hpp"

namespace korvo {
namespace {

Error save_failure(const std::filesystem::path& path, int code) {
    return Error{"Could not save " + path.string() + ": " +
                 os_error_text(std::error_code(code, std::generic_category()))};
}

}  // namespace

Result<std::string> write_csv_file(const std::filesystem::path& path, std::string_view content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return save_failure(path, errno);
    }
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
        const int code = errno;
        std::fclose(file);
        return save_failure(path, code);
    }
    // Closing flushes the buffer, so a full disk may only show here.
    if (std::fclose(file) != 0) {
        return save_failure(path, errno);
    }
    return path.string();
}

}  // namespace korvo
