/*
 * Gives CSV text to read_earlier_csv and checks the Result, which holds either an EarlierList,
 * made of the units and a resaved flag, or an error message. Some texts come from csv_content, to
 * show that reading undoes what the export wrote; others are written by hand, as a spreadsheet
 * might save them or in forms to be refused. The list may be used only after ok() has been
 * checked, which is why the tests assert it before looking at units.
 */
#include "core/compare/earlier_list.hpp"

#include <gtest/gtest.h>

#include "core/export/csv.hpp"
#include "orb_unit.hpp"

namespace korvo {
namespace {

// Kept apart from the header so that a test can leave it out. A list without the mark is still
// read, but is flagged as resaved.
const std::string bom = "\xEF\xBB\xBF";
const std::string header = "Product,IP Address,MAC Address,Interface,Firmware,Status\r\n";

using testing::earlier_unit;
using testing::orb_unit;

TEST(EarlierList, ReadsBackWhatTheExportWrites) {
    // The firmware starts with a minus sign, which the export guards with an apostrophe, and the
    // status below holds a comma and quotes, which need a quoted cell. Both have to come back
    // without these additions.
    Device guarded = orb_unit("AA:BB:CC:DD:EE:02", {"10.0.0.7", "192.168.1.20"}, "-2.10");
    guarded.status = "FAULT, \"PSU\"";
    Device starting = orb_unit("", {"10.0.0.9"}, "");
    // A unit still starting up has no firmware and no status of its own: its Status cell reads
    // "Starting up", and its unknown product is written as "Korvo 37".
    starting.firmware.reset();
    starting.status.reset();
    starting.starting = true;
    starting.product = Product::Unknown;

    const Result<EarlierList> read =
        read_earlier_csv(csv_content({orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "2.10"), guarded, starting}));

    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_FALSE(read->resaved);
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{
                  earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "2.10", "OK"),
                  earlier_unit("ORB", {"10.0.0.7", "192.168.1.20"}, "AA:BB:CC:DD:EE:02", "-2.10", "FAULT, \"PSU\""),
                  earlier_unit("Korvo 37", {"10.0.0.9"}, "", "", "Starting up"),
              }));
}

TEST(EarlierList, AcceptsTheFormsSpreadsheetsSaveAgainAndSaysSo) {
    // No byte-order mark, LF line ends, the comparison's column, no line end after the last row, a
    // MAC in lower case with dashes.
    const Result<EarlierList> read = read_earlier_csv(
        "Product,IP Address,MAC Address,Interface,Firmware,Status,Change\n"
        "Spire,10.0.0.5,aa-bb-cc-dd-ee-01,eth0,7.1,OK,New");
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The MAC address is brought to upper case with colons, so that it compares equal to a scanned
    // one, and the "New" in the Change column leaves no trace in the unit.
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{earlier_unit("Spire", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "7.1", "OK")}));
    EXPECT_TRUE(read->resaved) << "no byte-order mark";

    // The mark kept, but a firmware that starts as a formula would without its guard.
    const Result<EarlierList> unguarded = read_earlier_csv(bom + header + "ORB,10.0.0.5,,eth0,-1.2,OK\r\n");
    ASSERT_TRUE(unguarded.ok()) << unguarded.error().message;
    // The text is taken as it stands. The export would have written '-1.2, so the bare form shows
    // that another program saved the file, and the flag is set although the mark is there.
    EXPECT_EQ(unguarded->units[0].firmware, "-1.2");
    EXPECT_TRUE(unguarded->resaved);

    // Blank lines after the last row, as a spreadsheet may leave them.
    for (const std::string end : {"\r\n", "\r\n\r\n", "\n\n\n"}) {
        const Result<EarlierList> blank = read_earlier_csv(bom + header + "ORB,10.0.0.5,,eth0,2.1,OK" + end);
        ASSERT_TRUE(blank.ok()) << blank.error().message;
        EXPECT_EQ(blank->units.size(), 1U);
        // Blank lines at the end are no sign of a resave by themselves: with the mark kept and no
        // unguarded cell, the flag stays false.
        EXPECT_FALSE(blank->resaved);
    }
    // A header without rows is a valid list of no units.
    EXPECT_TRUE(read_earlier_csv(bom + header).ok());
}

// Every text reads back as it was, whatever apostrophes and formula characters it starts with: the
// guard read off is exactly the one the export put on.
TEST(EarlierList, TheFormulaGuardReadsBackUnambiguously) {
    // The texts come in groups that would collide if the guard were added or removed carelessly:
    // =cmd is written as '=cmd, so a text that really is '=cmd has to be written as ''=cmd.
    const std::vector<std::string> texts = {"=cmd", "'=cmd", "''=cmd", "'",  "'plain",
                                            "''",   "-1.2",  "'-1.2",  "@x", "plain"};
    std::vector<Device> devices;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        devices.push_back(orb_unit("", {"10.0.0." + std::to_string(i + 1)}, texts[i]));
        // Firmware and status are neighbouring columns at the end of the row, so the same text in
        // both lets the searches below match two cells and the line end at once.
        devices.back().status = texts[i];
    }
    const std::string content = csv_content(devices);
    // A text with no apostrophe before a formula character is written as it always was.
    EXPECT_NE(content.find(",'plain,'plain\r\n"), std::string::npos);
    // The plain -1.2 gains one apostrophe. The next search is for '-1.2, which already has one and
    // gains a second, so the two stay distinct in the file.
    EXPECT_NE(content.find(",'-1.2,'-1.2\r\n"), std::string::npos);
    EXPECT_NE(content.find(",''-1.2,''-1.2\r\n"), std::string::npos);
    const Result<EarlierList> read = read_earlier_csv(content);
    ASSERT_TRUE(read.ok()) << read.error().message;
    ASSERT_EQ(read->units.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(read->units[i].firmware, texts[i]);
        EXPECT_EQ(read->units[i].status, texts[i]);
    }
    // Each cell that needs a guard has one, so the list counts as the export's own.
    EXPECT_FALSE(read->resaved);
}

// A line of millions of cells, one per comma, is refused at its eighth (the message names no count).
TEST(EarlierList, RefusesAOneLineListOfManyCellsAsItIsRead) {
    const std::string commas = bom + header + std::string(std::size_t{8} << 20, ',');
    const Result<EarlierList> read = read_earlier_csv(commas);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "line 2: more cells than a list of units has.");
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
        {"\xFF\xFEP\0r\0", "the file is UTF-16 text; a list of units is saved as UTF-8."},
        {std::string("P\0r\0o\0", 6), "the file is UTF-16 text; a list of units is saved as UTF-8."},
        {header + "ORB,10.0.0.5,,eth0,2.1,OK\r\n\r\nORB,10.0.0.6,,eth0,2.1,OK\r\n",
         "line 3: a blank line before the end of the list."},
        {header + "ORB,10.0.0.5,AA:BB:CC:DD:EE:01,eth0,2.1,OK\r\nORB,10.0.0.6,,eth0,2.1,OK\r\n"
                  "ORB,10.0.0.7,aa-bb-cc-dd-ee-01,eth0,2.1,OK\r\n",
         "line 4: the MAC address AA:BB:CC:DD:EE:01 is also on line 2."},
        {header + "ORB,10.0.0.5,,,,,,,,,\r\n", "line 2: more cells than a list of units has."},
        {header + "ORB," + std::string(100, 'x') + ",,,,\r\n",
         "line 2: \"" + std::string(40, 'x') + "\u2026\" is not an IPv4 address."},
        {header + "ORB,10.0.0.5,\x1B]0;title\x07,,,\r\n", "line 2: \"\x1B]0;title\x07\" is not a MAC address."},
    };
    for (const auto& c : cases) {
        const Result<EarlierList> read = read_earlier_csv(c.text);
        // EXPECT rather than ASSERT, so that one wrongly accepted text does not hide the cases
        // after it. The check below is then needed, because only a refused text has an error to
        // compare.
        EXPECT_FALSE(read.ok()) << c.refusal;
        if (!read.ok()) {
            EXPECT_EQ(read.error().message, c.refusal);
        }
    }
}

}  // namespace
}  // namespace korvo
