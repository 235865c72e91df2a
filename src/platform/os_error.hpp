#pragma once
// How an operating-system error reaches the user: the system's description, then " (os error N)".
// One implementation per system, as a sibling file under platform/<system>/, chosen by the build.

#include <string>
#include <system_error>

namespace korvo {

// For example "Cannot assign requested address (os error 99)" on Linux, or "The requested address
// is not valid in its context. (os error 10049)" on Windows, whose system errors (the codes of
// std::system_category, which Asio's socket errors are) are described by FormatMessageW.
std::string os_error_text(const std::error_code& error);

}  // namespace korvo
