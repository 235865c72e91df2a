#pragma once
// The address entries of getifaddrs carry the address label (eth0:1 for a labelled second
// address); the interface's own name is the part before the colon, which device names never hold.

#include <string_view>

namespace korvo {

inline std::string_view interface_of_label(const char* label) {
    const std::string_view text(label);
    return text.substr(0, text.find(':'));
}

}  // namespace korvo
