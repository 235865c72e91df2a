#pragma once
// Reading an earlier export back, and the marks a comparison gives each unit.

#include <cstddef>
#include <string_view>

namespace korvo::compare {

// A list saved by this scanner holds at most one row per address of the largest range, plus units
// heard by discovery; anything longer is not such a list.
inline constexpr std::size_t max_rows = 200'000;
inline constexpr std::size_t max_file_bytes = std::size_t{64} * 1024 * 1024;

// The column a list carries when it was saved during a comparison; read back, it is ignored.
inline constexpr std::string_view change_column = "Change";

inline constexpr std::string_view mark_new = "New";
inline constexpr std::string_view mark_unchanged = "Unchanged";
inline constexpr std::string_view mark_missing = "Missing";
inline constexpr std::string_view mark_firmware = "Firmware";  // "Firmware 3.1.2 → 3.1.4"
inline constexpr std::string_view mark_address = "Address";    // "Address 10.0.0.4 → 10.0.0.5"
inline constexpr std::string_view arrow = " \u2192 ";

}  // namespace korvo::compare
