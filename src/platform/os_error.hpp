#pragma once
// How an operating-system error reaches the user: the system's description, then " (os error N)".

#include <string>
#include <system_error>

namespace korvo {

// For example "Cannot assign requested address (os error 99)".
std::string os_error_text(const std::error_code& error);

}  // namespace korvo
