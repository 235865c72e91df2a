#pragma once
// Recognising VPN and virtual adapters by their names.

#include <string_view>

namespace korvo {

// True when a word of the lower-cased name (split at Unicode white space and "()-_"), or the whole
// lower-cased name, begins with one of the virtual-adapter patterns.
bool is_virtual_name(std::string_view name);

}  // namespace korvo
