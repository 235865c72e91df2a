/*
 * Writes a device as JSON and reads devices back from JSON text or from a value already parsed.
 * Reading goes inward: the text reader checks the syntax, the outer array and repeated keys, the
 * list reader walks the array, and the device reader takes one object field by field. The first
 * refusal ends the reading and travels back as an Error with its text unchanged, so a caller gets
 * either all the devices or none. Field errors share one set of wordings, while errors about a
 * whole value are worded where they arise.
 */
#include "core/session/device.hpp"

#include <string>
#include <vector>

#include "base/common/json_fields.hpp"
#include "base/common/repeated_keys.hpp"

namespace korvo {

namespace {

using nlohmann::json;

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// The Device reader's own words for a refusal.
std::string expected_text(FieldType type) {
    switch (type) {
        case FieldType::Text: return "a string";
        case FieldType::OptionalText: return "a string or null";
        case FieldType::Flag: return "a boolean";
        case FieldType::TextList: return "an array of strings";
        case FieldType::Array: return "an array";
        case FieldType::Unsigned: return "an unsigned integer";
    }
    return "";
}

// Built on the first call and kept for the life of the process, so the reference handed to the
// field readers stays valid.
const FieldWording& device_wording() {
    static const FieldWording wording{
        .missing = [](std::string_view key) { return "missing field `" + std::string(key) + "`"; },
        .wrong_type =
            [](std::string_view key, FieldType expected, const json& found) {
                // A number found under starting, where a Flag is expected, reads: invalid type:
                // number for field `starting`, expected a boolean.
                return "invalid type: " + std::string(found.type_name()) + " for field `" + std::string(key) +
                       "`, expected " + expected_text(expected);
            },
    };
    return wording;
}

// Fails in two ways: a field that is missing or not text is refused in the shared wording, and
// text that parse_product does not accept is quoted back in the message below.
Result<Product> read_product(const json& object) {
    auto text = text_field(object, "product", device_wording());
    if (!text) {
        return Error{text.error()};
    }
    if (auto product = parse_product(*text)) {
        return *product;
    }
    return Error{"unknown variant `" + *text + "` for field `product`, expected one of `ORB`, `Spire`, `Unknown`"};
}

}  // namespace

// An empty optional is written as null, so its key is still present. What is known of the way to
// the unit, its page failure, its SERVER text and its interface per address are not written; a
// device read back has the defaults there.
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

// Takes the fields in the order to_json writes them, so with several bad ones the error names the
// first: an object lacking both key and starting is refused for key.
Result<Device> device_from_json(const nlohmann::json& value) {
    if (!value.is_object()) {
        return Error{"invalid type: " + std::string(value.type_name()) + ", expected a device object"};
    }
    Device device;
    auto key = text_field(value, "key", device_wording());
    if (!key) {
        return Error{key.error()};
    }
    device.key = std::move(*key);
    auto mac = optional_text_field(value, "mac", device_wording());
    if (!mac) {
        return Error{mac.error()};
    }
    device.mac = std::move(*mac);
    auto ips = text_list_field(value, "ips", device_wording());
    if (!ips) {
        return Error{ips.error()};
    }
    device.ips = std::move(*ips);
    auto interface = optional_text_field(value, "interface", device_wording());
    if (!interface) {
        return Error{interface.error()};
    }
    device.interface = std::move(*interface);
    auto product = read_product(value);
    if (!product) {
        return Error{product.error()};
    }
    device.product = *product;
    auto firmware = optional_text_field(value, "firmware", device_wording());
    if (!firmware) {
        return Error{firmware.error()};
    }
    device.firmware = std::move(*firmware);
    auto status = optional_text_field(value, "status", device_wording());
    if (!status) {
        return Error{status.error()};
    }
    device.status = std::move(*status);
    auto starting = flag_field(value, "starting", device_wording());
    if (!starting) {
        return Error{starting.error()};
    }
    device.starting = *starting;
    auto by_discovery = flag_field(value, "byDiscovery", device_wording());
    if (!by_discovery) {
        return Error{by_discovery.error()};
    }
    device.by_discovery = *by_discovery;
    auto by_sweep = flag_field(value, "bySweep", device_wording());
    if (!by_sweep) {
        return Error{by_sweep.error()};
    }
    device.by_sweep = *by_sweep;
    return device;
}

// Expects an array and does not check for one itself; the text reader below does so before
// calling. One bad item discards the devices already read.
Result<std::vector<Device>> devices_from_json(const nlohmann::json& array) {
    std::vector<Device> devices;
    devices.reserve(array.size());
    for (const auto& item : array) {
        auto device = device_from_json(item);
        if (!device) {
            return Error{device.error()};
        }
        devices.push_back(std::move(*device));
    }
    return devices;
}

Result<std::vector<Device>> devices_from_json_text(std::string_view text) {
    // The last argument turns exceptions off: broken text gives a discarded value, which must be
    // tested before anything else is asked of it.
    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return Error{"the device list is not valid JSON"};
    }
    if (!parsed.is_array()) {
        return Error{"invalid type: " + std::string(parsed.type_name()) + ", expected a sequence of devices"};
    }
    // Only the devices' own keys: values of members the reader ignores are not examined.
    if (const auto repeated = first_repeated_key(text, 1)) {
        // The parsed value holds each key once, so a repeat shows only in the text. This comes
        // before the devices are read: an object with key twice and no product is refused for the
        // repeat.
        return Error{"duplicate field `" + repeated->back() + "`"};
    }
    return devices_from_json(parsed);
}

}  // namespace korvo
