#include "core/session/device.hpp"

#include <set>
#include <string>
#include <vector>

namespace korvo {

namespace {

using nlohmann::json;

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

std::string invalid_type(const json& value, std::string_view key, std::string_view expected) {
    return "invalid type: " + std::string(value.type_name()) + " for field `" + std::string(key) + "`, expected " +
           std::string(expected);
}

// A required member; the error names it the way the reader's other errors do.
Result<const json*> required(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return Error{"missing field `" + std::string(key) + "`"};
    }
    return &*found;
}

Result<std::optional<std::string>> read_optional_text(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>{};
    }
    if (!found->is_string()) {
        return Error{invalid_type(*found, key, "a string or null")};
    }
    return std::optional<std::string>{found->get<std::string>()};
}

Result<std::string> read_text(const json& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) {
        return Error{value.error()};
    }
    if (!(*value)->is_string()) {
        return Error{invalid_type(**value, key, "a string")};
    }
    return (*value)->get<std::string>();
}

Result<bool> read_flag(const json& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) {
        return Error{value.error()};
    }
    if (!(*value)->is_boolean()) {
        return Error{invalid_type(**value, key, "a boolean")};
    }
    return (*value)->get<bool>();
}

Result<std::vector<std::string>> read_ips(const json& object) {
    auto value = required(object, "ips");
    if (!value) {
        return Error{value.error()};
    }
    if (!(*value)->is_array()) {
        return Error{invalid_type(**value, "ips", "an array of strings")};
    }
    std::vector<std::string> ips;
    for (const auto& item : **value) {
        if (!item.is_string()) {
            return Error{invalid_type(item, "ips", "an array of strings")};
        }
        ips.push_back(item.get<std::string>());
    }
    return ips;
}

Result<Product> read_product(const json& object) {
    auto text = read_text(object, "product");
    if (!text) {
        return Error{text.error()};
    }
    if (auto product = parse_product(*text)) {
        return *product;
    }
    return Error{"unknown variant `" + *text + "` for field `product`, expected one of `ORB`, `Spire`, `Unknown`"};
}

// Collects the first key that appears twice within one device object. nlohmann keeps only the
// last value of a repeated key, so repeats are caught while parsing, one key set per open object.
struct DuplicateKeyWatch {
    std::vector<std::set<std::string>> open;  // one entry per open object or array (arrays stay empty)
    std::vector<bool> is_object;
    std::optional<std::string> duplicate;

    bool on_event(int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open.emplace_back();
                is_object.push_back(true);
                break;
            case json::parse_event_t::array_start:
                open.emplace_back();
                is_object.push_back(false);
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                open.pop_back();
                is_object.pop_back();
                break;
            case json::parse_event_t::key:
                // Only the device objects themselves (the elements of the top-level array) are checked;
                // values of ignored members are not examined.
                if (open.size() == 2 && !is_object[0] && is_object[1] && !duplicate &&
                    !open.back().insert(parsed.get<std::string>()).second) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            case json::parse_event_t::value: break;
        }
        return true;
    }
};

}  // namespace

nlohmann::ordered_json to_json(const Device& device) {
    nlohmann::ordered_json out;
    out["key"] = device.key;
    out["mac"] = optional_text(device.mac);
    out["ips"] = device.ips;
    out["interface"] = optional_text(device.interface);
    out["product"] = product_text(device.product);
    out["firmware"] = optional_text(device.firmware);
    out["status"] = optional_text(device.status);
    out["starting"] = device.starting;
    out["byDiscovery"] = device.by_discovery;
    out["bySweep"] = device.by_sweep;
    return out;
}

Result<Device> device_from_json(const nlohmann::json& value) {
    if (!value.is_object()) {
        return Error{"invalid type: " + std::string(value.type_name()) + ", expected a device object"};
    }
    Device device;
    auto key = read_text(value, "key");
    if (!key) {
        return Error{key.error()};
    }
    device.key = std::move(*key);
    auto mac = read_optional_text(value, "mac");
    if (!mac) {
        return Error{mac.error()};
    }
    device.mac = std::move(*mac);
    auto ips = read_ips(value);
    if (!ips) {
        return Error{ips.error()};
    }
    device.ips = std::move(*ips);
    auto interface = read_optional_text(value, "interface");
    if (!interface) {
        return Error{interface.error()};
    }
    device.interface = std::move(*interface);
    auto product = read_product(value);
    if (!product) {
        return Error{product.error()};
    }
    device.product = *product;
    auto firmware = read_optional_text(value, "firmware");
    if (!firmware) {
        return Error{firmware.error()};
    }
    device.firmware = std::move(*firmware);
    auto status = read_optional_text(value, "status");
    if (!status) {
        return Error{status.error()};
    }
    device.status = std::move(*status);
    auto starting = read_flag(value, "starting");
    if (!starting) {
        return Error{starting.error()};
    }
    device.starting = *starting;
    auto by_discovery = read_flag(value, "byDiscovery");
    if (!by_discovery) {
        return Error{by_discovery.error()};
    }
    device.by_discovery = *by_discovery;
    auto by_sweep = read_flag(value, "bySweep");
    if (!by_sweep) {
        return Error{by_sweep.error()};
    }
    device.by_sweep = *by_sweep;
    return device;
}

Result<std::vector<Device>> devices_from_json_text(std::string_view text) {
    DuplicateKeyWatch watch;
    const json parsed = json::parse(
        text.begin(), text.end(),
        [&watch](int depth, json::parse_event_t event, json& value) { return watch.on_event(depth, event, value); },
        false);
    if (parsed.is_discarded()) {
        return Error{"the device list is not valid JSON"};
    }
    if (watch.duplicate) {
        return Error{"duplicate field `" + *watch.duplicate + "`"};
    }
    if (!parsed.is_array()) {
        return Error{"invalid type: " + std::string(parsed.type_name()) + ", expected a sequence of devices"};
    }
    std::vector<Device> devices;
    devices.reserve(parsed.size());
    for (const auto& item : parsed) {
        auto device = device_from_json(item);
        if (!device) {
            return Error{device.error()};
        }
        devices.push_back(std::move(*device));
    }
    return devices;
}

}  // namespace korvo
