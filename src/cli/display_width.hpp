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

// The text with what a terminal would act on written as escapes: control characters (C0, DEL, C1)
// as \n, \r, \t or \x1B and \u0085, the controls that reorder a line's direction as \u202E,
// and each byte that begins no valid UTF-8 sequence as \xFF. A text from a file or a unit so
// cannot clear the screen, set the window's title or move what is printed after it.
std::string terminal_safe(std::string_view text);

}  // namespace korvo::cli
