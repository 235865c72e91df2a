#include "platform/os_error.hpp"

#include "base/common/text.hpp"

namespace korvo {

std::string os_error_text(const std::error_code& error) {
    // Some systems end their descriptions with a line break.
    return std::string(trim(error.message())) + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace korvo
