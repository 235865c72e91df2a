#pragma once
// The Content-Type of a page file, by its extension.

#include <string_view>

namespace korvo::shell {

// WebKit runs module scripts and applies style sheets only with their exact types.
std::string_view mime_type(std::string_view path);

}  // namespace korvo::shell
