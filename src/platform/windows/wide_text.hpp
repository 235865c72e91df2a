#pragma once
// The Windows API speaks UTF-16; the rest of the system speaks UTF-8.

#include <string>
#include <string_view>

namespace korvo {

// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// Invalid UTF-8 sequences become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace korvo
