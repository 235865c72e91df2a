#include "core/compare/earlier_list.hpp"

#include <gtest/gtest.h>

#include "core/export/csv.hpp"
#include "orb_unit.hpp"

namespace korvo {
namespace {

const std::string bom = "\xEF\xBB\xBF";
const std::string header = "Product,IP Address,MAC Address,Interface,Firmware,Status\r\n";

using testing::earlier_unit;
using testing::orb_unit;

TEST(EarlierList, ReadsBackWhatTheExportWrites) {
    Device guarded = orb_unit("AA:BB:CC:DD:EE:02", {"10.0.0.7", "192.168.1.20"}, "-2.10");
    guarded.status = "FAULT, \"PSU\"";
    Device starting = orb_unit("", {"10.0.0.9"}, "");
    starting.firmware.reset();
    starting.status.reset();
    starting.starting = true;
    starting.product = Product::Unknown;

    const Result<EarlierList> read =
        read_earlier_csv(csv_content({orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "2.10"), guarded, starting}));

    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{
                  earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "2.10", "OK"),
                  earlier_unit("ORB", {"10.0.0.7", "192.168.1.20"}, "AA:BB:CC:DD:EE:02", "-2.10", "FAULT, \"PSU\""),
                  earlier_unit("Korvo 37", {"10.0.0.9"}, "", "", "Starting up"),
              }));
}

TEST(EarlierList, AcceptsTheFormsSpreadsheetsSaveAgain) {
    // No byte-order mark, LF line ends, the comparison's column, no line end after the last row, a
    // MAC in lower case with dashes.
    const Result<EarlierList> read = read_earlier_csv(
        "Product,IP Address,MAC Address,Interface,Firmware,Status,Change\n"
        "Spire,10.0.0.5,aa-bb-cc-dd-ee-01,eth0,7.1,OK,New");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{earlier_unit("Spire", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "7.1", "OK")}));
    EXPECT_TRUE(read_earlier_csv(bom + header).ok());
}

TEST(EarlierList, RefusesWhatThisScannerDidNotWriteNamingTheLine) {
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {"", "line 1: not a list of units saved by the Korvo 37 IP Scanner."},
        {"Name,Address\r\nx,10.0.0.1\r\n", "line 1: not a list of units saved by the Korvo 37 IP Scanner."},
        {header + "ORB,10.0.0.5,AA:BB:CC:DD:EE:01,eth0,2.1,OK,extra\r\n", "line 2: 7 cells where the list has 6."},
        {header + "ORB,10.0.0.5,,eth0,2.1,OK\r\nORB,10.0.0,,eth0,2.1,OK\r\n",
         "line 3: \"10.0.0\" is not an IPv4 address."},
        {header + "ORB,10.0.0.5,AA:BB:CC:DD:EE,eth0,2.1,OK\r\n", "line 2: \"AA:BB:CC:DD:EE\" is not a MAC address."},
        {header + "ORB,,00:1A:2B:3C:4D:5E:6F,,,\r\n", "line 2: \"00:1A:2B:3C:4D:5E:6F\" is not a MAC address."},
        {header + "ORB,\"10.0.0.5,,eth0,2.1,OK\r\n", "line 2: a quoted cell is not closed."},
        {header + "ORB,\"10.0.0.5\"x,,eth0,2.1,OK\r\n", "line 2: text after a quoted cell's closing quote."},
        {header + "OR\"B,10.0.0.5,,eth0,2.1,OK\r\n", "line 2: a quote inside a cell that is not quoted."},
        {header + "ORB,10.0.0.5,,eth0,2.1,OK\rORB\r\n", "line 2: a line ends in CR without LF."},
        {header + "ORB,,,,2.1,OK\r\n", "line 2: a unit with neither an address nor a MAC address."},
        {header + "ORB,10.0.0.5,,eth0,2.1,\"two\nlines\"\r\nORB,x,,,,\r\n", "line 4: \"x\" is not an IPv4 address."},
        {header + "ORB,10.0.0.5,,eth0,\xff,OK\r\n", "the file is not UTF-8 text."},
    };
    for (const auto& c : cases) {
        const Result<EarlierList> read = read_earlier_csv(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error().message, c.refusal) << c.text;
    }
}

}  // namespace
}  // namespace korvo
