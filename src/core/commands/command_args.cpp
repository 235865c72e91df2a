#include "core/commands/command_args.hpp"

namespace korvo {
namespace {

using nlohmann::json;

Error refusal(std::string_view command, std::string_view key, const std::string& detail) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail};
}

Error missing(std::string_view command, std::string_view key) {
    return refusal(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

// The JSON reader's own wording for a value of the wrong type.
Error wrong_type(std::string_view command, std::string_view key, std::string_view expected, const json& value) {
    return refusal(command, key, "type must be " + std::string(expected) + ", but is " + value.type_name());
}

const json* find(const json& args, const std::string& key) {
    const auto found = args.find(key);  // end() when args is no object
    return found == args.end() ? nullptr : &*found;
}

}  // namespace

Result<std::string> text_arg(const json& args, std::string_view command, const std::string& key) {
    const json* value = find(args, key);
    if (value == nullptr) {
        return missing(command, key);
    }
    if (!value->is_string()) {
        return wrong_type(command, key, "string", *value);
    }
    return value->get_ref<const std::string&>();
}

Result<std::optional<std::string>> optional_text_arg(const json& args, std::string_view command,
                                                     const std::string& key) {
    const json* value = find(args, key);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>();
    }
    if (!value->is_string()) {
        return wrong_type(command, key, "string", *value);
    }
    return std::optional<std::string>(value->get_ref<const std::string&>());
}

Result<bool> flag_arg(const json& args, std::string_view command, const std::string& key) {
    const json* value = find(args, key);
    if (value == nullptr) {
        return missing(command, key);
    }
    if (!value->is_boolean()) {
        return wrong_type(command, key, "boolean", *value);
    }
    return value->get<bool>();
}

Result<std::vector<Device>> device_list_arg(const json& args, std::string_view command, const std::string& key) {
    const json* value = find(args, key);
    if (value == nullptr) {
        return missing(command, key);
    }
    if (!value->is_array()) {
        return wrong_type(command, key, "array", *value);
    }
    std::vector<Device> devices;
    devices.reserve(value->size());
    for (const json& item : *value) {
        auto device = device_from_json(item);
        if (!device) {
            return refusal(command, key, device.error());
        }
        devices.push_back(std::move(*device));
    }
    return devices;
}

Result<EventSink> event_channel_arg(const json& args, std::string_view command, const std::string& key,
                                    const Facilities& facilities) {
    const json* value = find(args, key);
    if (value == nullptr) {
        return missing(command, key);
    }
    // Parsed text gives non-negative integers the unsigned type; a value built in code may be signed.
    if (!value->is_number_integer() || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0)) {
        return wrong_type(command, key, "an unsigned channel id", *value);
    }
    const auto id = value->get<std::uint64_t>();
    auto sink = facilities.open_channel(id);
    if (!sink) {
        return refusal(command, key, "no event channel with id " + std::to_string(id));
    }
    return std::move(*sink);
}

}  // namespace korvo
