#include "core/export/workbook.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "base/common/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "support/address_values.hpp"
#include "support/temp_folder.hpp"
#include "support/workbook_reader.hpp"

namespace korvo {
namespace {

using nlohmann::json;
using testing::TempFolder;

Device unit(std::string mac, std::vector<std::string> ips, Product product, std::optional<std::string> firmware,
            std::optional<std::string> status) {
    Device device;
    device.key = mac;
    device.mac = parse_mac(mac);  // none when empty
    for (const std::string& text : ips) {
        device.ips.push_back(testing::ip(text));
    }
    device.interface = "eth0";
    device.product = product;
    device.firmware = std::move(firmware);
    device.status = std::move(status);
    return device;
}

// Every kind of row: firmware a spreadsheet would read as a number, two addresses each with its
// interface, a unit starting up without a MAC, one out of reach, a fault whose text looks like a
// formula, text beyond ASCII, and a unit without an address.
std::vector<Device> site() {
    Device ready = unit("AA:BB:CC:DD:EE:01", {"10.77.0.11"}, Product::Orb, "2.10", "OK");
    Device two = unit("AA:BB:CC:DD:EE:02", {"10.77.0.13", "10.77.0.21"}, Product::Spire,
                      "3.1.0-\xCE\xB2"
                      "2",
                      "OK");
    two.interfaces = {"eth0", "Wi-Fi 2"};
    Device starting = unit("", {"10.77.0.15"}, Product::Unknown, std::nullopt, std::nullopt);
    starting.key = "ip:10.77.0.15";
    starting.mac.reset();
    starting.interface.reset();
    starting.starting = true;
    Device away = unit("AA:BB:CC:DD:EE:04", {"192.168.250.7"}, Product::Orb, "2.10", std::nullopt);
    away.interface.reset();
    away.unreachable = true;
    Device fault = unit("AA:BB:CC:DD:EE:05", {"10.77.0.17"}, Product::Orb, "-1.2", "=cmd");
    Device nowhere = unit("AA:BB:CC:DD:EE:06", {}, Product::Spire, "0012", "OK");
    nowhere.interface.reset();
    return {ready, two, starting, away, fault, nowhere};
}

const std::vector<bool> needs_attention = {false, false, true, true, true, false};

json written_and_read(const std::vector<Device>& devices, const ScanRecord& record, const TempFolder& folder) {
    const auto content = workbook_content(devices, record);
    EXPECT_TRUE(content.ok()) << (content.ok() ? "" : content.error().message);
    if (!content.ok()) {
        return nullptr;
    }
    const auto path = folder.path / "units.xlsx";
    std::ofstream(path, std::ios::binary) << *content;
    return testing::read_workbook(path);
}

TEST(Workbook, TheUnitsSheetKeepsEveryCellAsTextWithTheCsvColumns) {
    const TempFolder folder;
    const auto devices = site();
    const json book = written_and_read(devices, {}, folder);
    ASSERT_FALSE(book.is_null());
    EXPECT_EQ(book["sheets"], json::array({"Units", "Scan"}));
    const json& units = book["Units"];
    const json& rows = units["rows"];
    ASSERT_EQ(rows.size(), devices.size() + 1);
    for (std::size_t column = 0; column < csv::columns.size(); ++column) {
        EXPECT_EQ(rows[0][column]["value"], csv::columns[column]);
        EXPECT_EQ(rows[0][column]["type"], "s");
    }
    for (std::size_t row = 0; row < devices.size(); ++row) {
        const auto cells = export_cells(devices[row], "\n");
        ASSERT_EQ(rows[row + 1].size(), cells.size()) << row;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const json& cell = rows[row + 1][column];
            SCOPED_TRACE(cell.dump());
            // An empty cell is left blank, as the CSV leaves it empty; every other is text, exactly.
            EXPECT_EQ(cell["value"], cells[column].empty() ? json(nullptr) : json(cells[column]));
            EXPECT_EQ(cell["type"], cells[column].empty() ? "n" : "s");
            EXPECT_EQ(cell["format"], "@");
            EXPECT_TRUE(cell["wrap"].get<bool>());
            EXPECT_EQ(cell["fill"], needs_attention[row] ? json("FFE699") : json(nullptr));
        }
    }
    // What a spreadsheet reading the CSV would have changed stays as read.
    EXPECT_EQ(rows[1][csv::firmware_column]["value"], "2.10");
    EXPECT_EQ(rows[6][csv::firmware_column]["value"], "0012");
    EXPECT_EQ(rows[5][csv::status_column]["value"], "=cmd");
    EXPECT_EQ(rows[2][1]["value"], "10.77.0.13\n10.77.0.21");
    EXPECT_EQ(rows[2][3]["value"], "eth0\nWi-Fi 2");

    EXPECT_EQ(units["frozen"], "A2");
    EXPECT_EQ(units["autofilter"], "A1:F7");
    // Each column as wide as its longest line and a margin (the file adds the font's padding): the
    // addresses by one address, the status by its longest text.
    const struct {
        const char* column;
        double characters;
    } widths[] = {{"A", 8}, {"B", 13}, {"C", 17}, {"F", static_cast<double>(csv::unreachable_status.size())}};
    for (const auto& width : widths) {
        EXPECT_NEAR(units["widths"][width.column].get<double>(), width.characters + 2, 1) << width.column;
    }
}

TEST(Workbook, TheScanSheetRecordsWhenWhereAndWhatWasFound) {
    // The times are local; the record is read in a zone fixed for the test.
    setenv("TZ", "UTC", 1);
    tzset();
    const TempFolder folder;
    ScanRecord record;
    record.started = std::chrono::system_clock::time_point(std::chrono::seconds(1797410525));  // 2026-12-16 08:42:05
    record.ended = *record.started + std::chrono::seconds(75);
    record.adapter = ScanAdapter{"Ethernet", Ipv4{0x0A4D0005}, 24};  // 10.77.0.5/24
    record.range = make_ip_range(Ipv4{0x0A4D0001}, Ipv4{0x0A4D00FE});
    const json book = written_and_read(site(), record, folder);
    ASSERT_FALSE(book.is_null());

    std::vector<std::pair<json, json>> shown;
    for (const json& row : book["Scan"]["rows"]) {
        ASSERT_EQ(row.size(), 2u) << row.dump();
        shown.emplace_back(row[0]["value"], row[1]["value"]);
        if (row[1]["value"].is_number()) {
            EXPECT_EQ(row[1]["type"], "n");
        } else if (!row[1]["value"].is_null()) {
            EXPECT_EQ(row[1]["type"], "s");
        }
    }
    const std::vector<std::pair<json, json>> expected = {
        {"Started", "2026-12-16 08:42:05"},
        {"Ended", "2026-12-16 08:43:20"},
        {"Adapter", "Ethernet (10.77.0.5/24)"},
        {"Network", "10.77.0.0/24"},
        {"Range", "10.77.0.1 - 10.77.0.254 (254 addresses)"},
        {"Scanner", "Korvo 37 IP Scanner " + std::string(product::version)},
        {"Units", 6},
        {nullptr, nullptr},
        {"Model", "Units"},
        {"Korvo 37", 1},
        {"ORB", 3},
        {"Spire", 2},
        {nullptr, nullptr},
        {"Firmware", "Units"},
        {"-1.2", 1},
        {"0012", 1},
        {"2.10", 2},
        {"3.1.0-\xCE\xB2"
         "2",
         1},
        {"Not known", 1},
        {nullptr, nullptr},
        {"Status", "Units"},
        {"=cmd", 1},
        {"Not reachable from this computer", 1},
        {"OK", 3},
        {"Starting up", 1},
    };
    EXPECT_EQ(shown, expected);
}

TEST(Workbook, AScanWithoutRecordOrUnitsStillMakesBothSheets) {
    const TempFolder folder;
    const json book = written_and_read({}, {}, folder);
    ASSERT_FALSE(book.is_null());
    EXPECT_EQ(book["Units"]["rows"].size(), 1u);
    EXPECT_EQ(book["Units"]["autofilter"], "A1:F1");
    const json& scan = book["Scan"]["rows"];
    ASSERT_GE(scan.size(), 7u);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(scan[row][1]["value"], "Not known") << scan[row].dump();
    }
    EXPECT_EQ(scan[4][1]["value"], "None: auto-discovery only");
    EXPECT_EQ(scan[6][1]["value"], 0);
}

}  // namespace
}  // namespace korvo
