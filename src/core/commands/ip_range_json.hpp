#pragma once
// An address range as the page sees it: {"first": dotted, "last": dotted, "count": n}, in that order.

#include <nlohmann/json_fwd.hpp>

#include "core/ranges/ip_range.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const IpRange& range);

// A plan as plan_range answers it: the range's keys for its bounds and the count of the union, then
// "parts", the texts of its parts as normalised.
void to_json(nlohmann::ordered_json& out, const RangePlan& plan);

}  // namespace korvo
