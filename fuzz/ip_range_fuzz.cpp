// Arbitrary text in the two range fields (split at the first newline): each planned range keeps
// first <= last, stays off network 0 and below multicast; the ranges ascend without touching and
// hold 1 to 65536 addresses together; the normalised parts plan to the same plan; and one range's
// formatted form plans to the same range, whichever of the two forms it is given in.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/common/ipv4.hpp"
#include "base/common/text.hpp"
#include "core/ranges/ip_range.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

constexpr std::uint64_t most_addresses = 65536;

void check_range(const IpRange& range) {
    require(range.first.value <= range.last.value);
    require(range.count >= 1 && range.count <= most_addresses);
    require(std::uint64_t{range.last.value} - range.first.value + 1 == range.count);
    require(octet(range.first, 0) != 0);
    require(octet(range.last, 0) < 224);
}

void check_plan(const RangePlan& plan) {
    require(!plan.ranges.empty() && plan.parts.size() >= plan.ranges.size());
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < plan.ranges.size(); ++i) {
        check_range(plan.ranges[i]);
        require(i == 0 || plan.ranges[i - 1].last.value + 1 < plan.ranges[i].first.value);
        count += plan.ranges[i].count;
    }
    require(count == plan.count && count <= most_addresses);
    const auto again = plan_range(join(plan.parts, ", "), "");
    require(again.ok() && again->has_value() && (*again)->ranges == plan.ranges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [start, end] = fuzz::split_line(fuzz::as_text(data, size));
    const auto planned = plan_range(start, end);
    if (!planned) {
        require(!planned.error().message.empty());
        return 0;
    }
    if (!planned->has_value()) {
        return 0;
    }
    check_plan(**planned);
    if ((*planned)->ranges.size() > 1) {
        return 0;
    }
    const IpRange range = plan_bounds(**planned);

    // Typed back as the page shows it: two full addresses, or the start alone for one address.
    const std::string first = format_ipv4(range.first);
    const std::string last = format_ipv4(range.last);
    const auto again = plan_range(first, last);
    require(again.ok() && again->has_value() && plan_bounds(**again) == range);
    if (range.count == 1) {
        const auto single = plan_range(first, "");
        require(single.ok() && single->has_value() && plan_bounds(**single) == range);
    }
    // Within one /24 the end may be the last octet alone.
    if ((range.first.value >> 8) == (range.last.value >> 8)) {
        const auto short_end = plan_range(first, std::to_string(octet(range.last, 3)));
        require(short_end.ok() && short_end->has_value() && plan_bounds(**short_end) == range);
    }
    return 0;
}
