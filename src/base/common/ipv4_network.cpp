/*
 * Writes and reads networks in prefix form, leaving the address part to the IPv4 helpers.
 * Formatting clears the host bits first, while parsing keeps them.
 */
#include "base/common/ipv4_network.hpp"

#include <charconv>

namespace korvo {
namespace {

constexpr unsigned longest_prefix = 32;

}  // namespace

std::string format_network(Ipv4Network network) {
    const Ipv4Network own = network_of(network);
    return format_ipv4(own.address) + "/" + std::to_string(own.prefix);
}

std::optional<Ipv4Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto address = parse_ipv4(text.substr(0, slash));
    const std::string_view length = text.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    // from_chars stops at the first character it cannot use, so "24x" is caught only by comparing
    // end with the end of the text. This test must also precede *address below, which needs a
    // value.
    if (!address || length.empty() || error != std::errc{} || end != length.data() + length.size() ||
        prefix > longest_prefix || (length.size() > 1 && length.front() == '0')) {
        return std::nullopt;
    }
    return Ipv4Network{*address, static_cast<std::uint8_t>(prefix)};
}

}  // namespace korvo
