#include "core/commands/command_args.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "base/common/base64.hpp"
#include "base/common/json_fields.hpp"
#include "base/common/text.hpp"
#include "core/adapters/chosen_adapter.hpp"
#include "core/commands/constants.hpp"
#include "core/commands/device_json.hpp"
#include "core/compare/constants.hpp"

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

// How the arguments of command are refused; command is a literal, outliving the wording.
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

// A moment as the page sends it: milliseconds since 1970 (Date.now()), or null.
Result<std::optional<std::chrono::system_clock::time_point>> moment_from_json(const json& scan, std::string_view key) {
    const auto found = scan.find(key);
    if (found == scan.end() || found->is_null()) {
        return std::optional<std::chrono::system_clock::time_point>();
    }
    if (!found->is_number_integer()) {
        return Error{std::string(key) + " must be milliseconds since 1970 or null"};
    }
    return std::optional(std::chrono::system_clock::time_point(std::chrono::milliseconds(found->get<std::int64_t>())));
}

std::optional<Ipv4> address_from_json(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? parse_ipv4(found->get<std::string>()) : std::nullopt;
}

// A scan's range as plan_range answered it: its parts planned again when it has them, else the
// one range from first to last.
Result<RangePlan> range_from_json(const json& range) {
    if (const auto parts = range.find("parts"); range.is_object() && parts != range.end() && !parts->is_null()) {
        const Error refusal{"range parts must be the texts of ranges"};
        if (!parts->is_array()) {
            return refusal;
        }
        std::vector<std::string> texts;
        for (const json& part : *parts) {
            if (!part.is_string()) {
                return refusal;
            }
            texts.push_back(part.get<std::string>());
        }
        auto planned = plan_range(join(texts, ", "), "");
        if (!planned || !*planned) {
            return refusal;
        }
        return std::move(**planned);
    }
    const auto first = address_from_json(range, "first");
    const auto last = address_from_json(range, "last");
    if (!first || !last || *last < *first) {
        return Error{"range must be {\"first\", \"last\"} in order or null"};
    }
    return plan_of(make_ip_range(*first, *last));
}

// {"started": ms, "ended": ms, "adapter": {"name", "ip", "prefix"}, "range": {"first", "last",
// "parts"}}, each member absent or null when not known.
Result<ScanRecord> scan_record_from_json(const json& scan) {
    if (!scan.is_object()) {
        return Error{"type must be object, but is " + std::string(scan.type_name())};
    }
    ScanRecord record;
    for (const auto& [key, moment] : {std::pair{"started", &record.started}, std::pair{"ended", &record.ended}}) {
        *moment = TRY(moment_from_json(scan, key));
    }
    if (const auto adapter = scan.find("adapter"); adapter != scan.end() && !adapter->is_null()) {
        // find answers the end on a value that is no object, which is refused with the rest.
        const auto ip = address_from_json(*adapter, "ip");
        const auto prefix = adapter->find("prefix");
        const auto name = adapter->find("name");
        const bool prefix_valid =
            prefix != adapter->end() && prefix->is_number_integer() && *prefix >= 0 && *prefix <= 32;
        if (!ip || !prefix_valid || name == adapter->end() || !name->is_string()) {
            return Error{"adapter must be {\"name\", \"ip\", \"prefix\"} or null"};
        }
        record.adapter = ScanAdapter{name->get<std::string>(), *ip, prefix->get<std::uint8_t>()};
    }
    if (const auto range = scan.find("range"); range != scan.end() && !range->is_null()) {
        record.range = TRY(range_from_json(*range));
    }
    return record;
}

// {"device key": "note", …}, or absent or null: each note a text of at most max_note_characters.
std::optional<NotesByKey> notes_field(FieldReading& in, std::string_view command) {
    if (in.refusal || !in.object.is_object()) {
        return std::nullopt;
    }
    const auto found = in.object.find("notes");
    if (found == in.object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        refuse(in, args_refusal(command, "notes", "type must be object, but is " + std::string(found->type_name())));
        return std::nullopt;
    }
    NotesByKey notes;
    for (const auto& [key, note] : found->items()) {
        if (!note.is_string()) {
            refuse(in,
                   args_refusal(command, "notes",
                                "the note of " + key + " must be a string, but is " + std::string(note.type_name())));
            return std::nullopt;
        }
        if (utf8_characters(note.get_ref<const std::string&>()) > max_note_characters) {
            refuse(in, args_refusal(command, "notes",
                                    "the note of " + key + " is longer than " + std::to_string(max_note_characters) +
                                        " characters"));
            return std::nullopt;
        }
        notes.emplace(key, note.get<std::string>());
    }
    return notes;
}

// The devices a command works on, as the page lists them.
std::vector<Device> devices_field(FieldReading& in, std::string_view command) {
    const json* list = array_field(in, "devices");
    if (list == nullptr) {
        return {};
    }
    if (list->size() > commands::max_devices) {
        refuse(in, device_list_refusal(command));
        return {};
    }
    auto read = devices_from_json(*list);
    if (!read) {
        refuse(in, args_refusal(command, "devices", read.error().message));
        return {};
    }
    return std::move(*read);
}

// A file's bytes, sent as base64 text; larger than any list of units is refused before decoding.
std::string bytes_from_base64(FieldReading& in, std::string_view command, std::string_view key, std::string_view text) {
    if (text.size() / 4 * 3 > compare::max_file_bytes) {
        refuse(in, args_refusal(command, key, "the file is too large to be a list of units"));
        return {};
    }
    Result<std::string> bytes = from_base64(text);
    if (!bytes) {
        refuse(in, args_refusal(command, key, bytes.error().message));
        return {};
    }
    return std::move(*bytes);
}

// The two range fields planned: the refusal is the planning's own sentence, as the page shows it.
std::optional<RangePlan> range_fields(FieldReading& in) {
    const std::string start = text_field(in, "start");
    const std::string end = text_field(in, "end");
    if (in.refusal) {
        return std::nullopt;
    }
    auto planned = plan_range(start, end);
    if (!planned) {
        refuse(in, planned.error());
        return std::nullopt;
    }
    return std::move(*planned);
}

// The adapter chosen in the page, by its address; a text that is no address is refused as the
// command line refuses it. One no longer listed is kept: it may come back while the scan runs.
Result<std::optional<Ipv4>> adapter_address(std::string_view command, const std::optional<std::string>& text) {
    if (!text) {
        return std::optional<Ipv4>();
    }
    const std::optional<Ipv4> address = parse_ipv4(*text);
    if (!address) {
        return args_refusal(command, "adapter", unknown_adapter(*text, list_adapters()).message);
    }
    return address;
}

}  // namespace

Error args_refusal(std::string_view command, std::string_view key, const std::string& detail) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail};
}

Error device_list_refusal(std::string_view command) {
    return args_refusal(
        command, "devices",
        "the list holds more units than a scan can find (at most " + std::to_string(commands::max_devices) + ")");
}

Result<PlanRangeArgs> decode_plan_range_args(const json& args) {
    const FieldWording wording = wording_of("plan_range");
    FieldReading in{args, wording, std::nullopt};
    PlanRangeArgs decoded{.range = range_fields(in)};
    return finish(in, std::move(decoded));
}

Result<StartScanCommandArgs> decode_start_scan_args(const json& args, const Facilities& facilities) {
    constexpr std::string_view command = "start_scan";
    const FieldWording wording = wording_of(command);
    FieldReading in{args, wording, std::nullopt};
    // The fields' types are checked in the order of the command's arguments; the range is planned
    // and the adapter's address read once the event channel is known.
    const std::string start = text_field(in, "start");
    const std::string end = text_field(in, "end");
    const std::optional<std::string> adapter = optional_text_field(in, "adapter");
    const bool listen = flag_field(in, "listen");
    const std::uint64_t channel = unsigned_field(in, "onEvent");
    const bool discovery = optional_flag_field(in, "discovery", true);
    if (in.refusal) {
        return std::move(*in.refusal);
    }
    auto sink = facilities.open_channel(channel);  // only once every other argument is sound
    if (!sink) {
        return args_refusal(command, "onEvent", "no event channel with id " + std::to_string(channel));
    }
    auto range = TRY(plan_range(start, end));
    const std::optional<Ipv4> chosen = TRY(adapter_address(command, adapter));
    StartScanArgs scan{.range = std::move(range), .adapter = chosen, .listen = listen, .discovery = discovery};
    return StartScanCommandArgs{.scan = std::move(scan), .on_event = std::move(*sink)};
}

Result<ExportCsvArgs> decode_export_csv_args(const json& args) {
    constexpr std::string_view command = "export_csv";
    const FieldWording wording = wording_of(command);
    FieldReading in{args, wording, std::nullopt};
    std::vector<Device> devices = devices_field(in, command);
    ExportCsvArgs decoded{.devices = std::move(devices), .file_name = text_field(in, "fileName")};
    if (!in.refusal && args.is_object() && args.contains("scan") && !args.at("scan").is_null()) {
        auto scan = scan_record_from_json(args.at("scan"));
        if (scan) {
            decoded.scan = std::move(*scan);
        } else {
            refuse(in, args_refusal(command, "scan", scan.error().message));
        }
    }
    if (const std::optional<std::string> earlier = optional_text_field(in, "earlier")) {
        decoded.earlier = bytes_from_base64(in, command, "earlier", *earlier);
    }
    decoded.notes = notes_field(in, command);
    return finish(in, std::move(decoded));
}

Result<CompareListArgs> decode_compare_list_args(const json& args) {
    constexpr std::string_view command = "compare_list";
    const FieldWording wording = wording_of(command);
    FieldReading in{args, wording, std::nullopt};
    std::vector<Device> devices = devices_field(in, command);
    const std::string earlier = text_field(in, "earlier");
    CompareListArgs decoded{.devices = std::move(devices),
                            .earlier = bytes_from_base64(in, command, "earlier", earlier)};
    return finish(in, std::move(decoded));
}

Result<CopyTextArgs> decode_copy_text_args(const json& args) {
    const FieldWording wording = wording_of("copy_text");
    FieldReading in{args, wording, std::nullopt};
    CopyTextArgs decoded{.text = text_field(in, "text")};
    return finish(in, std::move(decoded));
}

Result<OpenUnitArgs> decode_open_unit_args(const json& args) {
    const FieldWording wording = wording_of("open_unit");
    FieldReading in{args, wording, std::nullopt};
    const std::string ip = text_field(in, "ip");
    if (in.refusal) {
        return std::move(*in.refusal);
    }
    const std::optional<Ipv4> address = parse_ipv4(ip);
    if (!address) {
        return Error{"Not an IP address: " + ip};
    }
    return OpenUnitArgs{.ip = *address};
}

}  // namespace korvo
