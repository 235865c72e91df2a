#pragma once
// An IPv4 network: an address on it and the prefix length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/ipv4.hpp"

namespace korvo {

struct Ipv4Network {
    Ipv4 address;  // any address on the network, as an adapter holds it
    std::uint8_t prefix = 0;
    bool operator==(const Ipv4Network&) const = default;
};

// The netmask of a prefix length, as a 32-bit value; lengths above 32 count as 32.
constexpr std::uint32_t prefix_mask(std::uint8_t prefix) {
    return prefix == 0 ? 0 : prefix >= 32 ? ~std::uint32_t{0} : ~std::uint32_t{0} << (32 - prefix);
}

// The network with its address reduced to the network's own (10.77.0.9/24 -> 10.77.0.0/24).
constexpr Ipv4Network network_of(Ipv4Network network) {
    return {Ipv4{network.address.value & prefix_mask(network.prefix)}, network.prefix};
}

constexpr bool contains(Ipv4Network network, Ipv4 address) {
    const std::uint32_t mask = prefix_mask(network.prefix);
    return (network.address.value & mask) == (address.value & mask);
}

// Prefix form of the network's own address, "10.77.0.0/24".
std::string format_network(Ipv4Network network);

// Strict prefix form: a dotted decimal address, '/', and a length 0-32 without a leading zero.
// The address is kept as written.
std::optional<Ipv4Network> parse_network(std::string_view text);

}  // namespace korvo
