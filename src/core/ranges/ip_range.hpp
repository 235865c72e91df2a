#pragma once
// Address range planning: the two range fields of the page become no range, a plan of one or more
// ranges, or a refusal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/ipv4.hpp"
#include "base/common/result.hpp"

namespace korvo {

// The most addresses one scan may sweep, one range or a list of them together: a /16.
inline constexpr std::uint32_t max_range_addresses = 65536;

// An inclusive IPv4 range as the page sees it.
struct IpRange {
    Ipv4 first;
    Ipv4 last;
    std::uint32_t count = 0;  // last - first + 1, modulo 2^32
    bool operator==(const IpRange&) const = default;
};

IpRange make_ip_range(Ipv4 first, Ipv4 last);

// What a scan sweeps: the union of the parts typed, each address once.
struct RangePlan {
    std::vector<IpRange> ranges;     // ascending, neither overlapping nor adjacent
    std::vector<std::string> parts;  // each part as normalised ("A", "A-B", "N/P"), in the order typed
    std::uint32_t count = 0;         // addresses in all
    bool operator==(const RangePlan&) const = default;
};

// A range as a part's text: "A" for one address, else "A-B".
std::string part_text(const IpRange& range);

// The plan of one range given by its bounds.
RangePlan plan_of(const IpRange& range);

// The lowest to the highest address of the plan; its count is the plan's, not the span's.
IpRange plan_bounds(const RangePlan& plan);

bool plan_contains(const RangePlan& plan, Ipv4 address);

// Plans the range from the two raw (untrimmed) field texts: nullopt for no range (both blank), the
// plan, or the refusal sentence. The start may be a list of parts separated by commas, each a lone
// address, "A-B", "A-50" or "A/N"; the end then plays no part.
Result<std::optional<RangePlan>> plan_range(std::string_view start, std::string_view end);

}  // namespace korvo
