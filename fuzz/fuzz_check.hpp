#pragma once
// What every fuzz target shares: a broken promise ends the run at once, so that libFuzzer keeps the
// input that broke it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace korvo::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Twelve upper-case hexadecimal digits in six pairs joined by colons (00:1A:2B:3C:4D:5E).
inline bool is_normal_mac(std::string_view mac) {
    if (mac.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const char c = mac[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ':' : !hex) {
            return false;
        }
    }
    return true;
}

// Splits the input at its first newline: two fields, as a form or a command line gives them.
inline std::pair<std::string_view, std::string_view> split_line(std::string_view input) {
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) {
        return {input, {}};
    }
    return {input.substr(0, newline), input.substr(newline + 1)};
}

}  // namespace korvo::fuzz
