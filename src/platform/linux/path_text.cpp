// Paths on Linux are bytes; the system's text is UTF-8 by convention, so nothing is converted.

#include "platform/path_text.hpp"

namespace korvo {

std::string path_text(const std::filesystem::path& path) {
    return path.native();
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

}  // namespace korvo
