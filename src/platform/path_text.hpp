#pragma once
// File-system paths as the UTF-8 text used everywhere else. A std::filesystem::path made from or
// turned into a std::string uses the system's narrow encoding, which on Windows is a code page and
// not UTF-8, so paths cross that border only through these. One implementation per system, under
// platform/<system>/.

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo {

// The path as the system displays it (backslashes on Windows), in UTF-8; what cannot be converted
// becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path that UTF-8 text names.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace korvo
