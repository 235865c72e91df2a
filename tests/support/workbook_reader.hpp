#pragma once
// A workbook as a second reader sees it: tests/support/read_workbook.py (python3-openpyxl), run on
// the file, answers the sheets' cells with their types, formats and fills as JSON.

#include <filesystem>

#include <nlohmann/json.hpp>

namespace korvo::testing {

// What read_workbook.py prints; null (and a failed test) when it could not read the file.
nlohmann::json read_workbook(const std::filesystem::path& path);

}  // namespace korvo::testing
