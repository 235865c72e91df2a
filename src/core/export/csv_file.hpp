#pragma once
// Writing the export's file: the whole content in one go, replacing any file at the path.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo {

// Creates or truncates the file, writes content and closes it. Answers the path as the system
// displays it, or "Could not save <path>: <reason>". A write that fails part-way leaves the partial
// file behind.
Result<std::string> write_csv_file(const std::filesystem::path& path, std::string_view content);

}  // namespace korvo
