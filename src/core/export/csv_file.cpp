/*
 * Passes the content to write_whole_file and turns its error code into a Result, where a set code
 * means failure.
 */
#include "core/export/csv_file.hpp"

#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/write_file.hpp"

namespace korvo {

Result<std::string> write_csv_file(const std::filesystem::path& path, std::string_view content) {
    if (const std::error_code error = write_whole_file(path, content)) {
        return Error{"Could not save " + path_text(path) + ": " + os_error_text(error)};
    }
    return path_text(path);
}

}  // namespace korvo
