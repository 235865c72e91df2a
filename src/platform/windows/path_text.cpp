// Paths on Windows are UTF-16.

#include "platform/path_text.hpp"

#include "platform/windows/wide_text.hpp"

namespace korvo {

std::string path_text(const std::filesystem::path& path) {
    return utf8_from_wide(path.native());
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(wide_from_utf8(text));
}

}  // namespace korvo
