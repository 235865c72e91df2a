/*
 * Fills a JSON value from an adapter in the form nlohmann/json looks up by argument type, so an
 * adapter or a vector of them converts by plain assignment.
 */
#include "core/commands/adapter_json.hpp"

#include "base/common/optional_json.hpp"
#include "core/commands/ip_range_json.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const Adapter& adapter) {
    // Replaces whatever out held before.
    out = nlohmann::ordered_json::object();
    out["name"] = adapter.name;
    out["ip"] = format_ipv4(adapter.ip);
    out["prefix"] = adapter.prefix;
    out["range"] = adapter.range;
    out["note"] = adapter.note;
    out["isVirtual"] = adapter.is_virtual;
}

}  // namespace korvo
