/*
 * Converts MAC addresses between text and six octets. Parsing takes the hexadecimal digits in
 * order and ignores where separators stand, so "001A.2B3C.4D5E" and "00:1a:2b:3c:4d:5e" give the
 * same value.
 */
#include "base/common/mac.hpp"

#include <cstddef>

namespace korvo {
namespace {

constexpr std::size_t mac_digits = 12;

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Mac> parse_mac(std::string_view text) {
    Mac mac;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '-' || c == '.' || c == ':') {
            continue;
        }
        const auto value = hex_value(c);
        // The count is tested before the digit is stored, since a thirteenth would index past the
        // six octets.
        if (!value || digits == mac_digits) {
            return std::nullopt;
        }
        auto& octet = mac.octets[digits / 2];
        // Two digits share an octet, high half first: '1' makes it 0x01, then 'A' makes it 0x1A.
        octet = static_cast<std::uint8_t>((octet << 4) | *value);
        ++digits;
    }
    if (digits != mac_digits) {
        return std::nullopt;
    }
    return mac;
}

std::string format_mac(Mac mac) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string text;
    // Two digits per octet and five colons: 17 characters.
    text.reserve(3 * mac.octets.size() - 1);
    for (const std::uint8_t octet : mac.octets) {
        if (!text.empty()) {
            text.push_back(':');
        }
        text.push_back(hex[octet >> 4]);
        text.push_back(hex[octet & 0xF]);
    }
    return text;
}

}  // namespace korvo
