#pragma once
// Address range planning: the two range fields of the page become no range, a range, or a refusal.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/common/ipv4.hpp"
#include "base/common/result.hpp"

namespace korvo {

// The most addresses one range may hold: a /16.
inline constexpr std::uint32_t max_range_addresses = 65536;

// An inclusive IPv4 range as the page sees it.
struct IpRange {
    Ipv4 first;
    Ipv4 last;
    std::uint32_t count = 0;  // last - first + 1, modulo 2^32
    bool operator==(const IpRange&) const = default;
};

IpRange make_ip_range(Ipv4 first, Ipv4 last);

// Plans the range from the two raw (untrimmed) field texts: nullopt for no range (both blank),
// a range, or the refusal sentence.
Result<std::optional<IpRange>> plan_range(std::string_view start, std::string_view end);

}  // namespace korvo
