/*
 * Writes a Device as one JSON object and reads it back, from parsed JSON or from raw text. Reading
 * hands one FieldReading through the field functions: a function that finds an unfit value leaves
 * a refusal there and returns a filler, so the refusal decides and not the value. At the end
 * finish gives the device or the refusal. The interfaces are read after the addresses, whose count
 * sets their length. A key given twice shows only in the raw text, so that check needs the text
 * beside the parsed value.
 */
#include "core/commands/device_json.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/json_fields.hpp"
#include "base/common/optional_json.hpp"
#include "base/common/repeated_keys.hpp"

namespace korvo {

namespace {

using nlohmann::json;

std::optional<std::string> mac_text(const std::optional<Mac>& mac) {
    return mac ? std::optional(format_mac(*mac)) : std::nullopt;
}

std::optional<std::string> network_text(const std::optional<Ipv4Network>& network) {
    return network ? std::optional(format_network(*network)) : std::nullopt;
}

// For a text of the right type that does not parse: "abc" in ips gives: invalid value: string
// "abc" for field `ips`, expected an IPv4 address.
void refuse_value(FieldReading& in, std::string_view key, std::string_view text, std::string_view expected) {
    refuse(in, Error{"invalid value: string \"" + std::string(text) + "\" for field `" + std::string(key) +
                     "`, expected " + std::string(expected)});
}

std::vector<Ipv4> addresses_field(FieldReading& in) {
    std::vector<Ipv4> addresses;
    for (const std::string& text : text_list_field(in, "ips")) {
        const auto address = parse_ipv4(text);
        if (!address) {
            refuse_value(in, "ips", text, "an IPv4 address");
            // Drops the addresses read before the bad one; the empty list is only a filler beside
            // the refusal.
            return {};
        }
        addresses.push_back(*address);
    }
    return addresses;
}

// nullopt has two causes here: no text, which is accepted, and a text that does not parse, which
// also leaves a refusal. Only in.refusal tells them apart; network_field works the same way.
std::optional<Mac> mac_field(FieldReading& in) {
    const auto text = optional_text_field(in, "mac");
    if (!text) {
        return std::nullopt;
    }
    const auto mac = parse_mac(*text);
    if (!mac) {
        refuse_value(in, "mac", *text, "a MAC address");
    }
    return mac;
}

std::optional<Ipv4Network> network_field(FieldReading& in) {
    const auto text = optional_text_field(in, "network");
    if (!text) {
        return std::nullopt;
    }
    const auto network = parse_network(*text);
    if (!network) {
        refuse_value(in, "network", *text, "a network in prefix form");
    }
    return network;
}

// The Device reader's own words for a refusal.
std::string device_expected_text(FieldType type) {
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

const FieldWording& device_wording() {
    // Made on the first call and shared by later ones; its functions capture nothing, so it holds
    // no state of a reading.
    static const FieldWording wording{
        .missing = [](std::string_view key) { return "missing field `" + std::string(key) + "`"; },
        .wrong_type =
            [](std::string_view key, FieldType expected, const json& found) {
                return "invalid type: " + std::string(found.type_name()) + " for field `" + std::string(key) +
                       "`, expected " + device_expected_text(expected);
            },
    };
    return wording;
}

// One string or null per address; all unknown when the key is absent.
std::vector<std::optional<std::string>> interfaces_field(FieldReading& in, std::size_t address_count) {
    // Sized before any check, so that each return below gives one entry per address, unknown
    // unless filled.
    std::vector<std::optional<std::string>> interfaces(address_count);
    // A refused ips field comes back empty and makes address_count 0; measuring interfaces against
    // that would mean nothing.
    if (in.refusal || !in.object.contains("interfaces")) {
        return interfaces;
    }
    const json* array = array_field(in, "interfaces");
    if (array == nullptr) {
        return interfaces;
    }
    // Two ips with interfaces ["en0"] are refused as invalid length 1, expected 2. The loop below
    // indexes the array up to address_count and relies on this check.
    if (array->size() != address_count) {
        refuse(in, Error{"invalid length " + std::to_string(array->size()) + " for field `interfaces`, expected " +
                         std::to_string(address_count) + ", one per address"});
        return interfaces;
    }
    for (std::size_t i = 0; i < address_count; ++i) {
        const json& item = (*array)[i];
        if (item.is_string()) {
            interfaces[i] = item.get<std::string>();
        } else if (!item.is_null()) {
            refuse(in, Error{device_wording().wrong_type("interfaces", FieldType::OptionalText, item)});
            return interfaces;
        }
    }
    return interfaces;
}

// An absent key counts as false, but a present one goes through flag_field like a required flag,
// so null is not taken for absent.
bool optional_flag_field(FieldReading& in, std::string_view key) {
    return in.object.contains(key) && flag_field(in, key);
}

Product product_field(FieldReading& in) {
    const std::string text = text_field(in, "product");
    // After a refusal the text may be a filler, which must not be parsed as a product name.
    if (in.refusal) {
        return Product::Unknown;
    }
    if (auto product = parse_product(text)) {
        return *product;
    }
    refuse(in, Error{"unknown variant `" + text + "` for field `product`, expected one of `ORB`, `Spire`, `Unknown`"});
    return Product::Unknown;
}

}  // namespace

// The JSON library finds this by the argument's type when a Device is turned into ordered_json.
// That type keeps insertion order, so the order of the assignments is the order of the keys
// written.
void to_json(nlohmann::ordered_json& out, const Device& device) {
    out = nlohmann::ordered_json::object();
    out["key"] = device.key;
    out["mac"] = mac_text(device.mac);
    // Set as an array before the loop, so that a device without addresses gives [] and not null.
    out["ips"] = nlohmann::ordered_json::array();
    for (const Ipv4 address : device.ips) {
        out["ips"].push_back(format_ipv4(address));
    }
    out["interface"] = device.interface;
    out["product"] = product_text(device.product);
    out["firmware"] = device.firmware;
    out["status"] = device.status;
    out["starting"] = device.starting;
    out["byDiscovery"] = device.by_discovery;
    out["bySweep"] = device.by_sweep;
    out["interfaces"] = nlohmann::ordered_json::array();
    // Two ips and the single interface "en0" are written as ["en0", null], and surplus interfaces
    // are left out; interfaces_field would refuse any other length when the device is read back.
    for (std::size_t i = 0; i < device.ips.size(); ++i) {  // one per address, whatever the record holds
        out["interfaces"].push_back(i < device.interfaces.size() ? device.interfaces[i] : std::nullopt);
    }
    out["unreachable"] = device.unreachable;
    out["network"] = network_text(device.network);
    out["httpError"] = device.http_error;
    out["server"] = device.server;
    out["answeringSlowly"] = device.answering_slowly;
}

Result<Device> device_from_json(const nlohmann::json& value) {
    if (!value.is_object()) {
        return Error{"invalid type: " + std::string(value.type_name()) + ", expected a device object"};
    }
    FieldReading in{value, device_wording(), std::nullopt};
    // A braced list is evaluated from left to right, so the fields are checked in this order.
    Device device{.key = text_field(in, "key"),
                  .mac = mac_field(in),
                  .ips = addresses_field(in),
                  .interface = optional_text_field(in, "interface"),
                  .product = product_field(in),
                  .firmware = optional_text_field(in, "firmware"),
                  .status = optional_text_field(in, "status"),
                  .starting = flag_field(in, "starting"),
                  .by_discovery = flag_field(in, "byDiscovery"),
                  .by_sweep = flag_field(in, "bySweep")};
    device.interfaces = interfaces_field(in, device.ips.size());
    device.unreachable = optional_flag_field(in, "unreachable");
    device.network = network_field(in);
    device.http_error = optional_text_field(in, "httpError");
    device.server = optional_text_field(in, "server");
    device.answering_slowly = optional_flag_field(in, "answeringSlowly");
    return finish(in, std::move(device));
}

Result<std::vector<Device>> devices_from_json(const nlohmann::json& array) {
    std::vector<Device> devices;
    devices.reserve(array.size());
    for (const auto& item : array) {
        // TRY leaves with the refusal and drops the devices already read; the refusal does not say
        // which element it concerns.
        devices.push_back(TRY(device_from_json(item)));
    }
    return devices;
}

Result<std::vector<Device>> devices_from_json_text(std::string_view text) {
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception.
    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return Error{"the device list is not valid JSON"};
    }
    if (!parsed.is_array()) {
        return Error{"invalid type: " + std::string(parsed.type_name()) + ", expected a sequence of devices"};
    }
    // Only the devices' own keys: values of members the reader ignores are not examined.
    if (const auto repeated = first_repeated_key(text, 1)) {
        // The parsed object holds a single value for a repeated key, hence the search in the text.
        // The last part of the path is the key itself.
        return Error{"duplicate field `" + repeated->back() + "`"};
    }
    return devices_from_json(parsed);
}

}  // namespace korvo
