#pragma once
// Typed addresses written as text in tests, and readable failures for them.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "base/common/mac.hpp"

namespace korvo {

inline void PrintTo(Ipv4 address, std::ostream* out) {
    *out << format_ipv4(address);
}

inline void PrintTo(Mac mac, std::ostream* out) {
    *out << format_mac(mac);
}

inline void PrintTo(const Ipv4Network& network, std::ostream* out) {
    *out << format_ipv4(network.address) << "/" << int{network.prefix};
}

namespace testing {

inline Ipv4 ip(std::string_view text) {
    return parse_ipv4(text).value();
}

inline std::vector<Ipv4> ips(std::initializer_list<std::string_view> texts) {
    std::vector<Ipv4> addresses;
    for (const std::string_view text : texts) {
        addresses.push_back(ip(text));
    }
    return addresses;
}

// Each address in dotted decimal, for comparing with a table of texts.
inline std::vector<std::string> texts(const std::vector<Ipv4>& addresses) {
    std::vector<std::string> out;
    for (const Ipv4 address : addresses) {
        out.push_back(format_ipv4(address));
    }
    return out;
}

inline Mac as_mac(std::string_view text) {
    return parse_mac(text).value();
}

inline Ipv4Network network(std::string_view text) {
    return parse_network(text).value();
}

}  // namespace testing
}  // namespace korvo
