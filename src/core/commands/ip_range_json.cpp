/*
 * Writes address ranges and range plans as JSON objects with a fixed key order.
 */
#include "core/commands/ip_range_json.hpp"

#include <nlohmann/json.hpp>

namespace korvo {

void to_json(nlohmann::ordered_json& out, const IpRange& range) {
    out = nlohmann::ordered_json{
        {"first", format_ipv4(range.first)},
        {"last", format_ipv4(range.last)},
        {"count", range.count},
    };
}

void to_json(nlohmann::ordered_json& out, const RangePlan& plan) {
    // Assigns the whole object, so it has to come before parts is added.
    to_json(out, plan_bounds(plan));
    out["parts"] = plan.parts;
}

}  // namespace korvo
