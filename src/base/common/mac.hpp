#pragma once
// MAC addresses as six octets; the normal form is 00:1A:2B:3C:4D:5E.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvo {

struct Mac {
    std::array<std::uint8_t, 6> octets{};
    // NOLINTNEXTLINE(modernize-use-nullptr): the check misreads the comparison with 0 that <=> implies
    auto operator<=>(const Mac&) const = default;
};

// Twelve hexadecimal digits in either case, with any number of '-', '.' or ':' before, between
// or after them; nothing else.
std::optional<Mac> parse_mac(std::string_view text);

// Normal form: upper-case digit pairs joined by colons.
std::string format_mac(Mac mac);

}  // namespace korvo

template <>
struct std::hash<korvo::Mac> {
    std::size_t operator()(const korvo::Mac& mac) const noexcept {
        std::uint64_t value = 0;
        for (const std::uint8_t octet : mac.octets) {
            value = (value << 8) | octet;
        }
        return std::hash<std::uint64_t>{}(value);
    }
};
