#include "core/export/csv.hpp"

#include <gtest/gtest.h>

#include "support/address_values.hpp"

namespace korvo {
namespace {

using testing::as_mac;
using testing::ips;
using testing::network;

const std::string bom = "\xEF\xBB\xBF";
const std::string header = "Product,IP Address,MAC Address,Interface,Firmware,Status\r\n";

Device ready_unit() {
    Device device;
    device.key = "AA:BB:CC:DD:EE:01";
    device.mac = as_mac("AA:BB:CC:DD:EE:01");
    device.ips = ips({"192.168.1.20"});
    device.interface = "eth0";
    device.product = Product::Orb;
    device.firmware = "1.4.2";
    device.status = "OK";
    device.by_discovery = true;
    return device;
}

TEST(CsvContent, EmptyListIsByteOrderMarkAndHeaderOnly) {
    EXPECT_EQ(csv_content({}), bom + header);
}

TEST(CsvContent, OneLinePerDeviceInTheOrderGiven) {
    Device spire = ready_unit();
    spire.key = "AA:BB:CC:DD:EE:02";
    spire.mac = as_mac("AA:BB:CC:DD:EE:02");
    spire.product = Product::Spire;
    spire.ips = ips({"192.168.1.20", "10.0.0.7"});
    spire.interface = "wlan0";

    Device unknown;  // an entry without a MAC, still starting up
    unknown.key = "ip:192.168.1.30";
    unknown.ips = ips({"192.168.1.30"});
    unknown.status = "READY";  // overridden by starting
    unknown.starting = true;
    unknown.by_sweep = true;

    Device no_addresses = ready_unit();
    no_addresses.ips.clear();
    no_addresses.mac.reset();
    no_addresses.interface.reset();
    no_addresses.firmware.reset();
    no_addresses.status.reset();

    EXPECT_EQ(csv_content({ready_unit(), spire, unknown, no_addresses}),
              bom + header +
                  "ORB,192.168.1.20,AA:BB:CC:DD:EE:01,eth0,1.4.2,OK\r\n"
                  "Spire,192.168.1.20 10.0.0.7,AA:BB:CC:DD:EE:02,wlan0,1.4.2,OK\r\n"
                  "Korvo 37,192.168.1.30,,,,Starting up\r\n"
                  "ORB,,,,,\r\n");
}

// The Interface column is the unit's own interface as it reported it, whatever each address
// answered on: spreadsheet filters built on earlier files keep working.
TEST(CsvContent, TheInterfaceColumnIsTheUnitsInterfaceAsReceived) {
    Device two = ready_unit();  // each address with the interface that answered there
    two.ips = ips({"10.0.0.7", "192.168.1.20"});
    two.interfaces = {"wlan0", "eth0"};
    two.interface = "wlan0";
    Device one_known = two;
    one_known.interfaces = {std::nullopt, "eth0"};
    one_known.interface = "eth0";
    Device none_known = two;
    none_known.interfaces = {std::nullopt, std::nullopt};
    none_known.interface.reset();
    Device as_sent = ready_unit();
    as_sent.interface = " eth0 \xC3\xA9";  // nothing trimmed, text beyond ASCII kept
    as_sent.interfaces = {"wlan0"};
    Device away = ready_unit();
    away.ips = ips({"192.168.250.7"});
    away.interfaces = {std::nullopt};
    away.interface.reset();
    away.status.reset();
    away.unreachable = true;
    away.network = network("10.77.0.0/24");

    EXPECT_EQ(csv_content({two, one_known, none_known, as_sent, away}),
              bom + header +
                  "ORB,10.0.0.7 192.168.1.20,AA:BB:CC:DD:EE:01,wlan0,1.4.2,OK\r\n"
                  "ORB,10.0.0.7 192.168.1.20,AA:BB:CC:DD:EE:01,eth0,1.4.2,OK\r\n"
                  "ORB,10.0.0.7 192.168.1.20,AA:BB:CC:DD:EE:01,,1.4.2,OK\r\n"
                  "ORB,192.168.1.20,AA:BB:CC:DD:EE:01, eth0 \xC3\xA9,1.4.2,OK\r\n"
                  "ORB,192.168.250.7,AA:BB:CC:DD:EE:01,,1.4.2,Not reachable from this computer\r\n");

    // The workbook's column of its own: each address's interface, in the addresses' order.
    EXPECT_EQ(address_interfaces_cell(two, " "), "wlan0 eth0");
    EXPECT_EQ(address_interfaces_cell(one_known, "\n"), "-\neth0");
    EXPECT_EQ(address_interfaces_cell(none_known, " "), "");
    EXPECT_EQ(address_interfaces_cell(away, " "), "");
}

// The page sends the texts, so each of them may start like a formula; the product column holds
// only the export's own names, and addresses are read as addresses.
TEST(CsvContent, EveryTextFieldIsGuardedAndQuoted) {
    Device device = ready_unit();
    device.product = Product::Unknown;
    device.interface = "@a,b";
    device.firmware = "-1.2";
    device.status = "=cmd";
    EXPECT_EQ(csv_content({device}),
              bom + header + "Korvo 37,192.168.1.20,AA:BB:CC:DD:EE:01,\"'@a,b\",'-1.2,'=cmd\r\n");
}

TEST(CsvEscape, FormulaGuardThenQuoting) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"", ""},
        {"-1.2", "'-1.2"},
        {"=cmd", "'=cmd"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+1,5", "\"'+1,5\""},  // apostrophe first, then the comma forces quotes
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {" =x", " =x"},  // only the first character counts; nothing is trimmed
        {"a\"b", "\"a\"\"b\""},
        {"a\nb", "\"a\nb\""},
        {"x-1", "x-1"},
        {"'quoted'", "'quoted'"},
        {"\xC3\x9C"
         "bersicht",
         "\xC3\x9C"
         "bersicht"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_escape(c.value), c.written) << c.value;
    }
}

TEST(SuggestedFileName, KeepsSafeCharactersAndNeedsCsvEnding) {
    const struct {
        const char* file_name;
        const char* suggestion;
    } cases[] = {
        {"Korvo 37 units 2025-03-07.csv", "Korvo 37 units 2025-03-07.csv"},
        {"Report.CSV", "Korvo 37 units.csv"},
        {"units", "Korvo 37 units.csv"},
        {"", "Korvo 37 units.csv"},
        {"../../x.csv", "....x.csv"},
        {"C:\\Users\\me\\list_1.csv", "CUsersmelist_1.csv"},
        {"\xC3\x9C"
         "bersicht.csv",
         "bersicht.csv"},
        {"units.csv\n", "units.csv"},
        {"units.csv.txt", "Korvo 37 units.csv"},
        {"\xF0\x9F\x98\x80.csv", ".csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suggested_file_name(c.file_name), c.suggestion) << c.file_name;
    }
}

}  // namespace
}  // namespace korvo
