// Arbitrary text as the device list the page hands to the export: an accepted list survives
// writing as JSON and reading back, and its CSV is UTF-8 with one record per device whose cells
// read back as the device's own values (behind the formula guard where one applies).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/text.hpp"
#include "core/commands/device_json.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t columns = 6;

using Record = std::vector<std::string>;

// Reads CSV as a spreadsheet does: fields split at commas, records at CR LF, both only outside
// quotes, and "" inside quotes for one quote. nullopt for text that is no well-formed CSV.
std::optional<std::vector<Record>> read_csv(std::string_view text) {
    std::vector<Record> records;
    Record record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field.push_back(c);
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::exchange(field, {}));
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::exchange(field, {}));
            records.push_back(std::exchange(record, {}));
            ++i;
        } else if (c == '"' || c == '\r' || c == '\n') {
            return std::nullopt;
        } else {
            field.push_back(c);
        }
    }
    if (quoted || !field.empty() || !record.empty()) {
        return std::nullopt;  // every record ends with CR LF
    }
    return records;
}

// A cell's value as the export meant it: the text behind the formula guard, which a value that a
// spreadsheet would run as a formula gets also behind apostrophes of its own.
std::string unguarded(std::string cell, std::string_view value) {
    const std::size_t first = value.find_first_not_of('\'');
    if (first != std::string_view::npos && csv::formula_starts.find(value[first]) != std::string_view::npos) {
        require(!cell.empty() && cell.front() == '\'');
        cell.erase(0, 1);
    }
    return cell;
}

// The export's own name of each product, never guarded.
std::string_view product_label(Product product) {
    switch (product) {
        case Product::Orb: return "ORB";
        case Product::Spire: return "Spire";
        case Product::Unknown: return "Korvo 37";
    }
    return {};
}

void check_csv(const std::vector<Device>& devices) {
    const std::string csv = csv_content(devices);
    require(csv.starts_with(byte_order_mark));
    require(is_valid_utf8(csv));
    const auto records = read_csv(std::string_view(csv).substr(byte_order_mark.size()));
    require(records && records->size() == devices.size() + 1);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        const Record& record = (*records)[i + 1];
        require(record.size() == columns);
        require(record[0] == product_label(device.product));
        const std::string ips = format_ipv4_list(device.ips, " ");
        require(record[1] == ips);  // addresses never start like a formula
        require(record[2] == (device.mac ? format_mac(*device.mac) : ""));
        for (const auto& [cell, value] :
             {std::pair{record[3], device.interface}, std::pair{record[4], device.firmware}}) {
            require(unguarded(cell, value.value_or("")) == value.value_or(""));
        }
        const std::string status = device.starting ? "Starting up" : device.status.value_or("");
        require(unguarded(record[5], status) == status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto devices = devices_from_json_text(fuzz::as_text(data, size));
    if (!devices) {
        require(!devices.error().message.empty());
        return 0;
    }
    nlohmann::ordered_json written = nlohmann::ordered_json::array();
    for (const Device& device : *devices) {
        written.push_back(device);
    }
    const auto read_back = devices_from_json_text(written.dump());
    require(read_back.ok() && *read_back == *devices);
    check_csv(*devices);
    return 0;
}
