#pragma once
// Decoding of a command's arguments: one function per command that takes arguments, giving its
// typed record or the first refusal, found in the order the record lists its fields. Each refusal
// is the whole sentence the call is answered with: "invalid args `<key>` for command `<command>`:
// <detail>".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/commands/facilities.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/scan_record.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/device.hpp"
#include "core/session/event_sink.hpp"

namespace korvo {

// The refusal of one argument, key, of command.
Error args_refusal(std::string_view command, std::string_view key, const std::string& detail);

// The refusal of a device list longer than any scan can find.
Error device_list_refusal(std::string_view command);

// The range planned from `start` and `end`; none when both are blank. A range that cannot be
// planned is refused with the planning's own sentence.
struct PlanRangeArgs {
    std::optional<RangePlan> range;
};

struct StartScanCommandArgs {
    // From start and end as plan_range plans them, adapter (an address or null; missing counts as
    // null), listen and discovery (missing counts as true).
    StartScanArgs scan;
    EventSink on_event;  // from the id of an event channel the front end knows
};

struct ExportCsvArgs {
    std::vector<Device> devices;
    std::string file_name;
    ScanRecord scan;  // for the workbook's second sheet; empty when the caller sends none
    // The bytes of the list the devices are compared with, when a comparison is active: the file
    // then gets the comparison's column.
    std::optional<std::string> earlier;
    // The technician's notes by device key, for the workbook's Notes column; when none are sent the
    // comparison's carried notes are written.
    std::optional<NotesByKey> notes;
};

struct CompareListArgs {
    std::vector<Device> devices;
    std::string earlier;  // the bytes of a CSV or workbook saved earlier
};

struct CopyTextArgs {
    std::string text;
};

struct OpenUnitArgs {
    Ipv4 ip;  // strict and untrimmed: " 192.168.1.20" is no address
};

Result<PlanRangeArgs> decode_plan_range_args(const nlohmann::json& args);
Result<StartScanCommandArgs> decode_start_scan_args(const nlohmann::json& args, const Facilities& facilities);
Result<ExportCsvArgs> decode_export_csv_args(const nlohmann::json& args);
Result<CompareListArgs> decode_compare_list_args(const nlohmann::json& args);
Result<CopyTextArgs> decode_copy_text_args(const nlohmann::json& args);
Result<OpenUnitArgs> decode_open_unit_args(const nlohmann::json& args);

}  // namespace korvo
