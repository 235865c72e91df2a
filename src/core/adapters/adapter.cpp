/*
 * Turns adapters into JSON objects and a list of them into an array, calling the first conversion
 * for each element. ordered_json keeps the keys in the order they are assigned here.
 */
#include "core/adapters/adapter.hpp"

#include "base/common/optional_json.hpp"

namespace korvo {

nlohmann::ordered_json to_json(const Adapter& adapter) {
    nlohmann::ordered_json json;
    json["name"] = adapter.name;
    json["ip"] = format_ipv4(adapter.ip);
    json["prefix"] = adapter.prefix;
    json["range"] = to_json(adapter.range);
    json["note"] = adapter.note;
    json["isVirtual"] = adapter.is_virtual;
    return json;
}

nlohmann::ordered_json to_json(const std::vector<Adapter>& adapters) {
    // Started as an array so that an empty list gives [] and not null.
    auto json = nlohmann::ordered_json::array();
    for (const auto& adapter : adapters) {
        json.push_back(to_json(adapter));
    }
    return json;
}

}  // namespace korvo
