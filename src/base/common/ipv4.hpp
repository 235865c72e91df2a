#pragma once
// IPv4 addresses as 32-bit values (first octet most significant).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

struct Ipv4 {
    std::uint32_t value = 0;
    // NOLINTNEXTLINE(modernize-use-nullptr): the check misreads the comparison with 0 that <=> implies
    auto operator<=>(const Ipv4&) const = default;
};

constexpr Ipv4 make_ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return Ipv4{(std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d};
}

constexpr std::uint8_t octet(Ipv4 address, int index) {  // index 0 is the first octet
    return static_cast<std::uint8_t>(address.value >> (24 - 8 * index));
}

// Strict dotted decimal: four numbers 0-255 joined by single dots, no sign, no white space,
// no leading zero in a number of two or three digits, at most 15 characters.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// Canonical dotted decimal.
std::string format_ipv4(Ipv4 address);

// Each address in canonical dotted decimal, separator between them.
std::string format_ipv4_list(const std::vector<Ipv4>& addresses, std::string_view separator);

}  // namespace korvo

template <>
struct std::hash<korvo::Ipv4> {
    std::size_t operator()(korvo::Ipv4 address) const noexcept { return std::hash<std::uint32_t>{}(address.value); }
};
