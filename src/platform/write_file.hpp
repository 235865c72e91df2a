#pragma once
// Writing a whole file in one go with the system's own calls, so that a failure carries the
// system's error code. One implementation per system, under platform/<system>/.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvo {

// Creates or truncates the file, writes content and closes it; the system's error (for os_error_text)
// or no error. A write that fails part-way leaves the partial file behind.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view content);

// Whether write_whole_file could create or replace the file, leaving everything as it was: an
// existing entry (a link not followed to decide that) is opened for writing without being created
// or truncated, so a dangling link fails instead of getting its target made; a new file is created
// exclusively and removed again. The system's error, or no error.
std::error_code probe_writable(const std::filesystem::path& path);

}  // namespace korvo
