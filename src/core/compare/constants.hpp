#pragma once
// Reading an earlier export back, and the marks a comparison gives each unit.

#include <cstddef>
#include <string_view>

#include "core/export/constants.hpp"

namespace korvo::compare {

// A list saved by this scanner holds at most one row per address of the largest range, plus units
// heard by discovery; anything longer is not such a list.
inline constexpr std::size_t max_rows = 200'000;
inline constexpr std::size_t max_file_bytes = std::size_t{64} * 1024 * 1024;
// Each address belongs to one unit, so a list holds no more addresses than rows.
inline constexpr std::size_t max_addresses = max_rows;
// The export's columns, the workbook's interface per address, the comparison's and the workbook's
// notes: a row with more cells is not the list's.
inline constexpr std::size_t max_columns = csv::columns.size() + 3;
// Texts a workbook's shared table can give the list's cells, at most one per cell.
inline constexpr std::size_t max_shared_texts = max_rows * max_columns;
// All that reading a workbook holds at once: its parts inflated, the shared texts and the units
// read. The workbook of the longest list (200,000 units) is read within it; a small archive that
// claims or inflates to more is refused before it grows.
inline constexpr std::size_t max_held_bytes = std::size_t{192} * 1024 * 1024;
// A refusal quotes at most this many characters of a cell, so that it stays one readable line.
inline constexpr std::size_t max_quoted_characters = 40;

// The column a list carries when it was saved during a comparison; read back, it is ignored.
inline constexpr std::string_view change_column = "Change";

inline constexpr std::string_view mark_new = "New";
inline constexpr std::string_view mark_unchanged = "Unchanged";
inline constexpr std::string_view mark_missing = "Missing";
inline constexpr std::string_view mark_firmware = "Firmware";  // "Firmware 3.1.2 → 3.1.4"
inline constexpr std::string_view mark_address = "Address";    // "Address 10.0.0.4 → 10.0.0.5"
inline constexpr std::string_view arrow = " \u2192 ";

// Said beside a comparison with a CSV that a spreadsheet opened and saved again: it keeps no
// byte-order mark and no formula guard, and it turns texts that look like numbers into numbers.
inline constexpr std::string_view resaved_note =
    "The earlier list was saved again by a spreadsheet, which changes texts that look like numbers: "
    "a firmware 3.10 may read 3.1 there. Compare with the workbook (.xlsx) the scanner saves for exact texts.";

}  // namespace korvo::compare
