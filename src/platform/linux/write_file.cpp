#include "platform/write_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvo {
namespace {

// A failed call that left errno unset still is a failure.
std::error_code errno_error(int code) {
    return std::error_code(code != 0 ? code : EIO, std::generic_category());
}

}  // namespace

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return errno_error(errno);
    }
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
        const int code = errno;
        std::fclose(file);
        return errno_error(code);
    }
    // Closing flushes the buffer, so a full disk may only show here.
    if (std::fclose(file) != 0) {
        return errno_error(errno);
    }
    return {};
}

std::error_code probe_writable(const std::filesystem::path& path) {
    struct stat entry {};
    const bool exists = ::lstat(path.c_str(), &entry) == 0;
    // Not blocking: a FIFO without a reader fails at once instead of holding the check.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exists ? 0 : O_CREAT | O_EXCL);
    const int file = ::open(path.c_str(), flags, 0666);
    if (file < 0) {
        return errno_error(errno);
    }
    ::close(file);
    if (!exists && ::unlink(path.c_str()) != 0) {
        return errno_error(errno);
    }
    return {};
}

}  // namespace korvo
