#include "core/ranges/ip_range.hpp"

#include <algorithm>
#include <string>

#include "base/common/text.hpp"

namespace korvo {
namespace {

// One part of the plan: its range, and its text as normalised.
struct PlannedPart {
    IpRange range;
    std::string text;
};
using Planned = Result<PlannedPart>;

// Separates the parts of a list of ranges.
constexpr char part_separator = ',';

Error address_refusal(std::string_view label, std::string_view text) {
    return Error{std::string(label) + " \"" + std::string(text) +
                 "\" is not a valid IP address (example: 192.168.1.10)."};
}

Error octet_refusal(std::string_view text) {
    return Error{"End address \"" + std::string(text) + "\" is not a valid IP address or number 0-255."};
}

// An unsigned 8-bit decimal as typed in the prefix or last-octet position: an optional single
// plus sign, then digits (leading zeros allowed) with a value of at most 255.
std::optional<std::uint8_t> parse_small_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

std::string count_refusal(std::string_view what, std::uint64_t count) {
    return std::string(what) + " " + std::to_string(count) + " addresses. Scan at most " +
           std::to_string(max_range_addresses) + " at a time (a /16).";
}

// Every range, whichever form it was typed in, must stay below multicast, off network 0 and
// within the sweep's limit; the first failing check decides the message.
Result<IpRange> check_range(Ipv4 first, Ipv4 last) {
    if (octet(last, 0) >= 224) {
        return Error{"That range includes multicast or reserved addresses (224.0.0.0 and above)."};
    }
    if (octet(first, 0) == 0) {
        return Error{"Addresses starting with 0 are not valid on a network."};
    }
    const std::uint64_t count = std::uint64_t{last.value} - first.value + 1;
    if (count > max_range_addresses) {
        return Error{count_refusal("That range has", count)};
    }
    return make_ip_range(first, last);
}

Planned address_part(Result<IpRange> checked) {
    const IpRange range = TRY(std::move(checked));
    return PlannedPart{range, part_text(range)};
}

// "192.168.1.0/24": the end field plays no part. Host bits of the typed address are ignored.
Planned plan_network(std::string_view start) {
    const std::size_t slash = start.find('/');
    const std::string_view network_text = trim(start.substr(0, slash));
    const std::string_view prefix_text = trim(start.substr(slash + 1));
    const std::optional<Ipv4> network = parse_ipv4(network_text);
    if (!network) {
        return address_refusal("Network", network_text);
    }
    const std::optional<std::uint8_t> prefix = parse_small_number(prefix_text);
    if (!prefix || *prefix > 32) {
        return Error{"\"" + std::string(start) +
                     "\" has an invalid prefix length; use 16 to 32, for example 192.168.1.0/24."};
    }
    const std::uint32_t mask = *prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - *prefix);
    const std::uint32_t base = network->value & mask;
    const std::uint32_t top = network->value | ~mask;
    // Point-to-point and host routes have no network or broadcast address.
    const IpRange range =
        TRY(*prefix >= 31 ? check_range(Ipv4{base}, Ipv4{top}) : check_range(Ipv4{base + 1}, Ipv4{top - 1}));
    return PlannedPart{range, format_ipv4(Ipv4{base}) + "/" + std::to_string(*prefix)};
}

// A start address with an empty end, a full end address, or an end that replaces the last octet.
Planned plan_addresses(std::string_view start, std::string_view end) {
    const std::optional<Ipv4> first = parse_ipv4(start);
    if (!first) {
        return address_refusal("Start address", start);
    }
    Ipv4 last = *first;
    if (end.find('.') != std::string_view::npos) {
        const std::optional<Ipv4> end_address = parse_ipv4(end);
        if (!end_address) {
            return address_refusal("End address", end);
        }
        last = *end_address;
    } else if (!end.empty()) {
        const std::optional<std::uint8_t> last_octet = parse_small_number(end);
        if (!last_octet) {
            return octet_refusal(end);
        }
        last = Ipv4{(first->value & 0xFFFFFF00u) | *last_octet};
    }
    if (last < *first) {
        return Error{"The end address must not come before the start address."};
    }
    return address_part(check_range(*first, last));
}

// "10.77.0.1-254" or "10.77.0.1-10.77.1.20": the two fields typed in one, split at the first hyphen
// and planned as they would be; the end field plays no part. An empty text after the hyphen is
// refused as an end that is no number, where an empty end field would mean a single address.
Planned plan_hyphen_range(std::string_view start) {
    const std::size_t hyphen = start.find('-');
    const std::string_view first_text = trim(start.substr(0, hyphen));
    const std::string_view last_text = trim(start.substr(hyphen + 1));
    if (first_text.empty()) {  // "-1": no start typed before the hyphen, so the whole text is refused
        return address_refusal("Start address", start);
    }
    if (last_text.empty()) {
        return octet_refusal(last_text);
    }
    return plan_addresses(first_text, last_text);
}

// One range from trimmed texts, in whichever form the start has.
Planned plan_part(std::string_view start, std::string_view end) {
    if (start.empty()) {
        return Error{"Enter a start address or a network such as 192.168.1.0/24."};
    }
    if (start.find('/') != std::string_view::npos) {
        return plan_network(start);
    }
    if (start.find('-') != std::string_view::npos) {
        return plan_hyphen_range(start);
    }
    return plan_addresses(start, end);
}

// The ranges in ascending order, overlapping or adjacent ones joined.
std::vector<IpRange> merged(std::vector<IpRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const IpRange& a, const IpRange& b) { return a.first < b.first; });
    std::vector<IpRange> joined;
    for (const IpRange& range : ranges) {
        // Below 224.0.0.0, so last + 1 cannot wrap around.
        if (!joined.empty() && range.first.value <= joined.back().last.value + 1) {
            joined.back() = make_ip_range(joined.back().first, std::max(joined.back().last, range.last));
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

// "10.77.0.10-14, 10.78.0.0/24": each part planned alone, a refusal naming the part at fault,
// then the union within the sweep's limit.
Result<RangePlan> plan_list(std::string_view list) {
    std::vector<IpRange> ranges;
    RangePlan plan;
    std::size_t number = 0;
    while (true) {
        const std::size_t comma = list.find(part_separator);
        const std::string_view part = trim(list.substr(0, comma));
        ++number;
        if (part.empty()) {
            return Error{"Range part " + std::to_string(number) + " is empty: separate the ranges by single commas."};
        }
        Planned planned = plan_part(part, "");
        if (!planned) {
            return Error{"Range part " + std::to_string(number) + ", \"" + std::string(part) +
                         "\": " + planned.error().message};
        }
        ranges.push_back(planned->range);
        plan.parts.push_back(std::move(planned->text));
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    plan.ranges = merged(std::move(ranges));
    std::uint64_t count = 0;
    for (const IpRange& range : plan.ranges) {
        count += range.count;
    }
    if (count > max_range_addresses) {
        return Error{count_refusal("Those ranges have", count)};
    }
    plan.count = static_cast<std::uint32_t>(count);
    return plan;
}

}  // namespace

IpRange make_ip_range(Ipv4 first, Ipv4 last) {
    return IpRange{first, last, last.value - first.value + 1};
}

std::string part_text(const IpRange& range) {
    return range.count > 1 ? format_ipv4(range.first) + "-" + format_ipv4(range.last) : format_ipv4(range.first);
}

RangePlan plan_of(const IpRange& range) {
    return RangePlan{{range}, {part_text(range)}, range.count};
}

IpRange plan_bounds(const RangePlan& plan) {
    return IpRange{plan.ranges.front().first, plan.ranges.back().last, plan.count};
}

bool plan_contains(const RangePlan& plan, Ipv4 address) {
    return std::any_of(plan.ranges.begin(), plan.ranges.end(),
                       [&](const IpRange& range) { return range.first <= address && address <= range.last; });
}

Result<std::optional<RangePlan>> plan_range(std::string_view start, std::string_view end) {
    const std::string_view start_text = trim(start);
    const std::string_view end_text = trim(end);
    if (start_text.empty() && end_text.empty()) {
        return std::optional<RangePlan>();
    }
    if (start_text.find(part_separator) != std::string_view::npos) {
        return std::optional(TRY(plan_list(start_text)));
    }
    PlannedPart planned = TRY(plan_part(start_text, end_text));
    return std::optional(RangePlan{{planned.range}, {std::move(planned.text)}, planned.range.count});
}

}  // namespace korvo
