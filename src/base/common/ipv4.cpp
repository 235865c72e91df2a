/*
 * Converts IPv4 addresses between 32-bit values and dotted decimal text. Parsing shifts in one
 * octet at a time from the left, and formatting reads them back in the same order.
 */
#include "base/common/ipv4.hpp"

#include <cstddef>

namespace korvo {
namespace {

// "255.255.255.255"
constexpr std::size_t max_ipv4_text = 15;

}  // namespace

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    if (text.size() > max_ipv4_text) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t begin = pos;
        unsigned number = 0;
        // Stopping after three digits keeps number at 999 or less, so it cannot overflow. A fourth
        // digit is left at pos, where the test for a dot or for the end of the text refuses it.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 3) {
            number = number * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - begin;
        if (digits == 0 || number > 255 || (digits > 1 && text[begin] == '0')) {
            return std::nullopt;
        }
        value = (value << 8) | number;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return Ipv4{value};
}

std::string format_ipv4(Ipv4 address) {
    std::string text;
    text.reserve(max_ipv4_text);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text.push_back('.');
        }
        text += std::to_string(octet(address, i));
    }
    return text;
}

std::string format_ipv4_list(const std::vector<Ipv4>& addresses, std::string_view separator) {
    std::string text;
    for (const Ipv4 address : addresses) {
        if (!text.empty()) {
            text += separator;
        }
        text += format_ipv4(address);
    }
    return text;
}

}  // namespace korvo
