#include "core/export/workbook.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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
// formula, text beyond ASCII, a unit without an address, and firmware that sorts as versions.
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
    Device away = unit("AA:BB:CC:DD:EE:04", {"192.168.250.7"}, Product::Orb, "2.9", std::nullopt);
    away.interface.reset();
    away.unreachable = true;
    Device fault = unit("AA:BB:CC:DD:EE:05", {"10.77.0.17"}, Product::Orb, "-1.2", "=cmd");
    Device nowhere = unit("AA:BB:CC:DD:EE:06", {}, Product::Spire, "0012", "OK");
    nowhere.interface.reset();
    return {ready, two, starting, away, fault, nowhere};
}

const std::vector<bool> needs_attention = {false, false, true, true, true, false};

json written_and_read(const std::vector<Device>& devices, const ScanRecord& record, const TempFolder& folder) {
    const auto content = workbook_content(devices, record, nullptr, folder.path / "units.xlsx");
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
    std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
    header.emplace_back("Interface per address");
    header.emplace_back("Notes");  // empty on a first export
    ASSERT_EQ(rows[0].size(), header.size());
    for (std::size_t column = 0; column < header.size(); ++column) {
        EXPECT_EQ(rows[0][column]["value"], header[column]);
        EXPECT_EQ(rows[0][column]["type"], "s");
    }
    for (std::size_t row = 0; row < devices.size(); ++row) {
        auto cells = export_cells(devices[row], "\n");
        cells.push_back(address_interfaces_cell(devices[row], "\n"));
        cells.emplace_back();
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
    EXPECT_EQ(rows[2][3]["value"], "eth0");  // the unit's own interface, as in the CSV
    EXPECT_EQ(rows[2][6]["value"], "eth0\nWi-Fi 2");
    // The folder holds the workbook alone: the library's files beside it are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);

    EXPECT_EQ(units["frozen"], "A2");
    EXPECT_EQ(units["autofilter"], "A1:H7");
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
    record.range = plan_of(make_ip_range(Ipv4{0x0A4D0001}, Ipv4{0x0A4D00FE}));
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
        {"Firmware", "Units"},  // as versions: 2.9 before 2.10, 0012 as 12
        {"-1.2", 1},
        {"2.9", 1},
        {"2.10", 1},
        {"3.1.0-\xCE\xB2"
         "2",
         1},
        {"0012", 1},
        {"Not known", 1},
        {nullptr, nullptr},
        {"Status", "Units"},
        {"=cmd", 1},
        {"Not reachable from this computer", 1},
        {"OK", 3},
        {"Starting up", 1},
    };
    EXPECT_EQ(shown, expected);

    // Exported while the scan still listens: it has begun and not ended.
    record.ended.reset();
    const json listening = written_and_read({}, record, folder);
    ASSERT_FALSE(listening.is_null());
    EXPECT_EQ(listening["Scan"]["rows"][1][1]["value"], "Still listening");
}

TEST(Workbook, AScanWithoutRecordOrUnitsStillMakesBothSheets) {
    const TempFolder folder;
    const json book = written_and_read({}, {}, folder);
    ASSERT_FALSE(book.is_null());
    EXPECT_EQ(book["Units"]["rows"].size(), 1u);
    EXPECT_EQ(book["Units"]["autofilter"], "A1:H1");
    const json& scan = book["Scan"]["rows"];
    ASSERT_GE(scan.size(), 7u);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(scan[row][1]["value"], "Not known") << scan[row].dump();
    }
    EXPECT_EQ(scan[4][1]["value"], "None: auto-discovery only");
    EXPECT_EQ(scan[6][1]["value"], 0);
}

// Control characters, a NUL among them, are stored as the file's escapes, and a text that itself
// reads as an escape has its underscore escaped in turn, so that a reader gives back every text as
// it was; nothing is cut.
TEST(Workbook, TextsAreStoredWholeWhateverCharactersTheyHold) {
    const TempFolder folder;
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string stored;
    } cases[] = {
        {"3.1\0"
         "2"s,
         "3.1_x0000_2"},
        {"_x0001_ and _x000d_", "_x005F_x0001_ and _x005F_x000d_"},
        {"_x005F_x0041_", "_x005F_x005F_x005F_x0041_"},  // both read as escapes
        {"bell\x07 escape\x1B[2J cr\r tab\t line\n end\x1F",
         "bell_x0007_ escape_x001B_[2J cr_x000D_ tab\t line\n end_x001F_"},
        {"_x12_ _xZZZZ_ _x0041 _x00411_", "_x12_ _xZZZZ_ _x0041 _x00411_"},  // no escapes: as they are
    };
    std::vector<Device> devices;
    for (const auto& c : cases) {
        devices.push_back(
            unit("AA:BB:CC:DD:EE:0" + std::to_string(devices.size() + 1), {"10.77.0.11"}, Product::Orb, c.text, "OK"));
    }
    const json book = written_and_read(devices, {}, folder);
    ASSERT_FALSE(book.is_null());
    const json& stored = book["strings"];
    for (const auto& c : cases) {
        EXPECT_NE(std::find(stored.begin(), stored.end(), json(c.stored)), stored.end()) << c.stored;
    }
}

TEST(Workbook, ATextLongerThanACellHoldsIsRefusedNamingTheUnitAndTheColumn) {
    const TempFolder folder;
    constexpr std::size_t most = 32767;
    Device full = unit("AA:BB:CC:DD:EE:01", {"10.77.0.11"}, Product::Orb, std::string(most, '9'), "");
    for (std::size_t i = 0; i < most; ++i) {
        *full.status += "\xCE\xB2";  // characters are counted, not bytes
    }
    EXPECT_TRUE(workbook_content({full}, {}, nullptr, folder.path / "full.xlsx").ok());

    Device long_firmware = full;
    long_firmware.firmware->push_back('9');
    Device no_mac = unit("", {"10.77.0.15", "10.77.0.16"}, Product::Unknown, "1.0", "OK");
    no_mac.status = std::string(most - 3, 'x') + '\0';  // its escape makes it too long for a cell
    const struct {
        Device device;
        std::string refusal;
    } cases[] = {
        {long_firmware,
         "The workbook cannot hold the Firmware of the unit AA:BB:CC:DD:EE:01: it has 32768 characters, and a cell "
         "holds 32767."},
        {no_mac,
         "The workbook cannot hold the Status of the unit at 10.77.0.15: it has 32771 characters, and a cell holds "
         "32767."},
    };
    for (const auto& c : cases) {
        const auto made = workbook_content({full, c.device}, {}, nullptr, folder.path / "long.xlsx");
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message, c.refusal);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "nothing is left beside the target";
}

// The export needs no temporary folder: the library's files are made beside the file to be saved.
TEST(Workbook, MadeBesideItsTargetWithoutATemporaryFolder) {
    const TempFolder folder;
    const char* before = std::getenv("TMPDIR");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("TMPDIR", (folder.path / "nowhere").c_str(), 1);
    const auto made = workbook_content(site(), {}, nullptr, folder.path / "units.xlsx");
    const auto unwritable = workbook_content(site(), {}, nullptr, folder.path / "gone" / "units.xlsx");
    const auto no_target = workbook_content(site(), {});
    kept ? setenv("TMPDIR", kept->c_str(), 1) : unsetenv("TMPDIR");

    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_TRUE(made->starts_with("PK\x03\x04"));
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error().message, "Could not save " + (folder.path / "gone" / "units.xlsx").string() +
                                              ": No such file or directory (os error 2)");
    ASSERT_FALSE(no_target.ok());
    EXPECT_TRUE(no_target.error().message.starts_with("Could not make the workbook: ")) << no_target.error().message;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

}  // namespace
}  // namespace korvo
