#pragma once
// Base64 (RFC 4648, the standard alphabet with padding): how the page hands the core a file's bytes.

#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo {

// The bytes, or a refusal of text that is not padded standard base64.
Result<std::string> from_base64(std::string_view text);

}  // namespace korvo
