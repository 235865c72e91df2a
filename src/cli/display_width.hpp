#pragma once
// How many terminal columns UTF-8 text takes, so that table columns stay straight with text such
// as a firmware "3.1.0-β2" or a status in Chinese: East Asian wide and full-width characters take
// two columns, combining marks and zero-width characters none, everything else one.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::cli {

// A byte that begins no valid UTF-8 sequence counts as one column, as a terminal shows U+FFFD.
std::size_t display_width(std::string_view text);

// The text followed by spaces up to width columns.
std::string pad_to_width(std::string_view text, std::size_t width);

}  // namespace korvo::cli
