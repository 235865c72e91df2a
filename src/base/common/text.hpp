#pragma once
// Text helpers shared by every module: Unicode white space, ASCII case, UTF-8 checks, joining.

#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// Removes leading and trailing Unicode White_Space (tab, LF, VT, FF, CR, space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from UTF-8 text.
std::string_view trim(std::string_view text);

// Length in bytes of the Unicode white-space character at the start of text, or 0.
std::size_t white_space_at(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);

bool is_valid_utf8(std::string_view bytes);
// Characters of UTF-8 text, not bytes: the lead bytes.
std::size_t utf8_characters(std::string_view text);
// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// The parts with separator between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace korvo
