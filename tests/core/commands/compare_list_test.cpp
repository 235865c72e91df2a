/*
 * Compares the current units with a list saved earlier, by sending the command through the
 * fixture's dispatcher and checking the JSON or the error sentence it answers. The two fixed lists
 * differ by known changes. The earlier one is written as CSV and as a workbook and then passed as
 * base64, the way the page sends a file; the current one goes along as plain device objects.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// The key is taken from the parsed MAC, so a unit keeps its identity in both lists when its
// address or firmware differs. Both texts must parse, because the results are dereferenced
// directly.
Device orb(const std::string& mac, const std::string& ip, const std::string& firmware) {
    Device device;
    device.mac = parse_mac(mac);
    device.key = format_mac(*device.mac);
    device.ips = {*parse_ipv4(ip)};
    device.product = Product::Orb;
    device.firmware = firmware;
    device.status = "OK";
    return device;
}

// The earlier visit, and now: one unit updated, one moved, one unchanged, one removed, one added.
const std::vector<Device> before = {
    orb("AA:BB:CC:DD:EE:01", "10.0.0.1", "3.1.2"), orb("AA:BB:CC:DD:EE:02", "10.0.0.2", "3.1.2"),
    orb("AA:BB:CC:DD:EE:03", "10.0.0.3", "3.1.2"), orb("AA:BB:CC:DD:EE:04", "10.0.0.4", "3.1.2")};
const std::vector<Device> now = {
    orb("AA:BB:CC:DD:EE:01", "10.0.0.1", "3.1.4"), orb("AA:BB:CC:DD:EE:02", "10.0.0.22", "3.1.2"),
    orb("AA:BB:CC:DD:EE:03", "10.0.0.3", "3.1.2"), orb("AA:BB:CC:DD:EE:05", "10.0.0.5", "3.1.2")};

using CompareListTest = CommandsTest;

TEST_F(CompareListTest, AnswersEachUnitsChangeAndTheMissingFromACsvOrAWorkbook) {
    // Units stand in the order of the current list, and the missing one is listed apart with its
    // earlier details. Only the value that differs fills an earlier member: unit 01 has
    // earlierFirmware and null earlierIps, unit 02 the reverse.
    const json expected = {{"units",
                            {{{"key", "AA:BB:CC:DD:EE:01"},
                              {"change", "changed"},
                              {"earlierFirmware", "3.1.2"},
                              {"earlierIps", nullptr},
                              {"mark", "Firmware 3.1.2 \u2192 3.1.4"},
                              {"note", nullptr}},
                             {{"key", "AA:BB:CC:DD:EE:02"},
                              {"change", "changed"},
                              {"earlierFirmware", nullptr},
                              {"earlierIps", {"10.0.0.2"}},
                              {"mark", "Address 10.0.0.2 \u2192 10.0.0.22"},
                              {"note", nullptr}},
                             {{"key", "AA:BB:CC:DD:EE:03"},
                              {"change", "unchanged"},
                              {"earlierFirmware", nullptr},
                              {"earlierIps", nullptr},
                              {"mark", "Unchanged"},
                              {"note", nullptr}},
                             {{"key", "AA:BB:CC:DD:EE:05"},
                              {"change", "new"},
                              {"earlierFirmware", nullptr},
                              {"earlierIps", nullptr},
                              {"mark", "New"},
                              {"note", nullptr}}}},
                           {"missing",
                            {{{"product", "ORB"},
                              {"ips", {"10.0.0.4"}},
                              {"mac", "AA:BB:CC:DD:EE:04"},
                              {"firmware", "3.1.2"},
                              {"status", "OK"},
                              {"note", nullptr}}}},
                           {"counts", {{"new", 1}, {"changed", 2}, {"unchanged", 1}, {"missing", 1}}},
                           {"earlierNote", nullptr}};
    const Result<std::string> book = workbook_content(before, {});
    ASSERT_TRUE(book.ok()) << book.error().message;
    // No argument names the format, so the command has to tell CSV from a workbook by the content,
    // and both must lead to the same answer.
    for (const std::string& earlier : {csv_content(before), *book}) {
        const auto answer = call("compare_list", {{"devices", devices_json(now)}, {"earlier", to_base64(earlier)}});
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // Converting to plain json sorts the keys, so this comparison ignores key order.
        EXPECT_EQ(json(*answer), expected);
    }
}

TEST_F(CompareListTest, RefusalsNameTheArgumentOrTheLine) {
    // The third file is taken as text and refused by line number. The fourth starts with the zip
    // signature, so it is refused as a workbook instead.
    const struct {
        json args;
        std::string shown;
    } cases[] = {
        {{{"earlier", to_base64(csv_content(before))}},
         "error: invalid args `devices` for command `compare_list`: command compare_list missing required key devices"},
        {{{"devices", json::array()}, {"earlier", "not base64!"}},
         "error: invalid args `earlier` for command `compare_list`: not base64 text"},
        {{{"devices", json::array()}, {"earlier", to_base64("Name,Address\r\nx,10.0.0.1\r\n")}},
         "error: Cannot compare with this file: line 1: not a list of units saved by the Korvo 37 IP Scanner."},
        {{{"devices", json::array()}, {"earlier", to_base64("PK\x03\x04 cut short")}},
         "error: Cannot compare with this file: the workbook cannot be read: it is not a zip archive."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(call("compare_list", c.args)), c.shown);
    }
}

}  // namespace
}  // namespace korvo
