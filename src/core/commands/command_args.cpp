#include "core/commands/command_args.hpp"

#include <utility>

#include "base/common/json_fields.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// The JSON reader's own words for the type expected.
std::string expected_text(FieldType type) {
    switch (type) {
        case FieldType::Text:
        case FieldType::OptionalText: return "string";
        case FieldType::Flag: return "boolean";
        case FieldType::TextList:
        case FieldType::Array: return "array";
        case FieldType::Unsigned: return "an unsigned channel id";  // the one unsigned argument
    }
    return "";
}

FieldWording wording_of(std::string_view command) {
    return {
        .missing =
            [command](std::string_view key) {
                return args_refusal(command, key,
                                    "command " + std::string(command) + " missing required key " + std::string(key))
                    .message;
            },
        .wrong_type =
            [command](std::string_view key, FieldType expected, const json& found) {
                return args_refusal(command, key,
                                    "type must be " + expected_text(expected) + ", but is " + found.type_name())
                    .message;
            },
    };
}

}  // namespace

Error args_refusal(std::string_view command, std::string_view key, const std::string& detail) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail};
}

Result<PlanRangeArgs> decode_plan_range_args(const json& args) {
    const FieldWording wording = wording_of("plan_range");
    auto start = text_field(args, "start", wording);
    if (!start) {
        return Error{start.error()};
    }
    auto end = text_field(args, "end", wording);
    if (!end) {
        return Error{end.error()};
    }
    return PlanRangeArgs{.start = std::move(*start), .end = std::move(*end)};
}

Result<StartScanCommandArgs> decode_start_scan_args(const json& args, const Facilities& facilities) {
    constexpr std::string_view command = "start_scan";
    const FieldWording wording = wording_of(command);
    auto start = text_field(args, "start", wording);
    if (!start) {
        return Error{start.error()};
    }
    auto end = text_field(args, "end", wording);
    if (!end) {
        return Error{end.error()};
    }
    auto adapter = optional_text_field(args, "adapter", wording);
    if (!adapter) {
        return Error{adapter.error()};
    }
    auto listen = flag_field(args, "listen", wording);
    if (!listen) {
        return Error{listen.error()};
    }
    auto channel = unsigned_field(args, "onEvent", wording);
    if (!channel) {
        return Error{channel.error()};
    }
    auto sink = facilities.open_channel(*channel);
    if (!sink) {
        return args_refusal(command, "onEvent", "no event channel with id " + std::to_string(*channel));
    }
    return StartScanCommandArgs{
        .scan = {.start = std::move(*start), .end = std::move(*end), .adapter = std::move(*adapter), .listen = *listen},
        .on_event = std::move(*sink)};
}

Result<ExportCsvArgs> decode_export_csv_args(const json& args) {
    constexpr std::string_view command = "export_csv";
    const FieldWording wording = wording_of(command);
    auto list = array_field(args, "devices", wording);
    if (!list) {
        return Error{list.error()};
    }
    auto devices = devices_from_json(**list);
    if (!devices) {
        return args_refusal(command, "devices", devices.error());
    }
    auto file_name = text_field(args, "fileName", wording);
    if (!file_name) {
        return Error{file_name.error()};
    }
    return ExportCsvArgs{.devices = std::move(*devices), .file_name = std::move(*file_name)};
}

Result<CopyTextArgs> decode_copy_text_args(const json& args) {
    auto text = text_field(args, "text", wording_of("copy_text"));
    if (!text) {
        return Error{text.error()};
    }
    return CopyTextArgs{.text = std::move(*text)};
}

Result<OpenUnitArgs> decode_open_unit_args(const json& args) {
    auto ip = text_field(args, "ip", wording_of("open_unit"));
    if (!ip) {
        return Error{ip.error()};
    }
    return OpenUnitArgs{.ip = std::move(*ip)};
}

}  // namespace korvo
