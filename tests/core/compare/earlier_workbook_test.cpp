#include "core/compare/earlier_workbook.hpp"

#include <gtest/gtest.h>

#include "core/compare/comparison.hpp"
#include "core/compare/zip_entry.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"
#include "orb_unit.hpp"
#include "support/zip_builder.hpp"

namespace korvo {
namespace {

using testing::earlier_unit;
using testing::orb_unit;
using testing::zip_archive;
using testing::ZipPart;

std::vector<Device> site_units() {
    Device guarded = orb_unit("AA:BB:CC:DD:EE:02", {"10.0.0.7", "192.168.1.20"}, "-2.10");
    guarded.status = "FAULT, \"PSU\" <&> \x01 _x0041_ é";
    Device starting = orb_unit("", {"10.0.0.9"}, "");
    starting.firmware.reset();
    starting.status.reset();
    starting.starting = true;
    starting.product = Product::Unknown;
    Device no_address = orb_unit("AA:BB:CC:DD:EE:03", {"10.0.0.1"}, "=1+2");
    no_address.ips.clear();
    return {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "2.10"), guarded, starting, no_address};
}

// The parts of the smallest workbook of this scanner's form, with the units sheet given.
std::vector<ZipPart> parts_with(const std::string& sheet, const std::string& strings = "") {
    std::vector<ZipPart> parts = {
        {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook><sheets><sheet name="Scan" sheetId="2" r:id="rId2"/>)"
                            R"(<sheet name="Units" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="t" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet + "</sheetData></worksheet>"},
    };
    if (!strings.empty()) {
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + strings + "</sst>"});
    }
    return parts;
}

std::string inline_row(std::size_t number, const std::vector<std::string>& cells) {
    std::string row = "<row r=\"" + std::to_string(number) + "\">";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        row += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + std::to_string(number) +
               "\" t=\"inlineStr\"><is><t>" + cells[i] + "</t></is></c>";
    }
    return row + "</row>";
}

const std::string header_row =
    inline_row(1, {"Product", "IP Address", "MAC Address", "Interface", "Firmware", "Status"});

TEST(EarlierWorkbook, ReadsBackWhatTheExportWritesAsTheCsvDoes) {
    const std::vector<Device> devices = site_units();
    const Result<std::string> book = workbook_content(devices, {});
    ASSERT_TRUE(book.ok()) << book.error().message;

    const Result<std::vector<EarlierUnit>> read = read_earlier_list(*book);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Result<std::vector<EarlierUnit>> from_csv = read_earlier_list(csv_content(devices));
    ASSERT_TRUE(from_csv.ok()) << from_csv.error().message;
    EXPECT_EQ(*read, *from_csv);
    EXPECT_EQ((*read)[1].status, "FAULT, \"PSU\" <&> \x01 _x0041_ é");
    EXPECT_EQ((*read)[1].ips, testing::ips({"10.0.0.7", "192.168.1.20"}));
}

TEST(EarlierWorkbook, LeavesOutTheUnitsAComparisonMarkedMissing) {
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.4")};
    const std::vector<EarlierUnit> earlier = {earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
                                              earlier_unit("ORB", {"10.0.0.6"}, "AA:BB:CC:DD:EE:09", "3.1.2", "OK")};
    const ExtraColumn column = comparison_column(now, compare_with_earlier(earlier, now));
    const Result<std::string> book = workbook_content(now, {}, &column);
    ASSERT_TRUE(book.ok()) << book.error().message;

    const Result<std::vector<EarlierUnit>> read = read_earlier_workbook(*book);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, (std::vector<EarlierUnit>{earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.4", "OK")}));
}

TEST(EarlierWorkbook, ReadsSharedStringsRunsAndCellsLeftOut) {
    // Row 2 leaves out the interface and everything after the firmware; its firmware is a shared
    // string of two runs with a phonetic guide that is not part of the text; its MAC is written in
    // lower case with dashes, as a spreadsheet's user may have typed it.
    const std::string sheet = header_row + R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c>)"
                                           R"(<c r="C2" t="s"><v>3</v></c><c r="E2" t="s"><v>2</v></c></row>)";
    const std::string strings = R"(<si><t>ORB</t></si><si><t xml:space="preserve">10.0.0.5&#10;10.0.0.6</t></si>)"
                                R"(<si><r><t>2.</t></r><r><t>10</t></r><rPh><t>x</t></rPh></si>)"
                                R"(<si><t>aa-bb-cc-dd-ee-01</t></si>)";
    const Result<std::vector<EarlierUnit>> read = read_earlier_workbook(zip_archive(parts_with(sheet, strings)));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(
        *read,
        (std::vector<EarlierUnit>{earlier_unit("ORB", {"10.0.0.5", "10.0.0.6"}, "AA:BB:CC:DD:EE:01", "2.10", "")}));
}

TEST(EarlierWorkbook, RefusesWhatThisScannerDidNotWriteNamingTheSheetAndRow) {
    const std::string unit_row = inline_row(2, {"ORB", "10.0.0.5", "AA:BB:CC:DD:EE:01", "eth0", "2.10", "OK"});
    const struct {
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"PK\x03\x04 not really", "the workbook cannot be read: it is not a zip archive."},
        {zip_archive({{"word/document.xml", "<w/>"}}),
         "not a workbook saved by the Korvo 37 IP Scanner: it has no part xl/workbook.xml."},
        {zip_archive({{"xl/workbook.xml", R"(<workbook><sheet name="Sheet1" r:id="rId1"/></workbook>)"}}),
         "not a workbook saved by the Korvo 37 IP Scanner: it has no sheet \"Units\"."},
        {zip_archive(parts_with(inline_row(1, {"Name", "Address"}) + unit_row)),
         "sheet Units, row 1: not a list of units saved by the Korvo 37 IP Scanner."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="A2"><v>2.1</v></c></row>)")),
         "sheet Units, row 2: cell A2 holds no text."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="A2" t="s"><v>7</v></c></row>)", "<si><t>x</t></si>")),
         "sheet Units, row 2: cell A2 names a text the workbook does not hold."},
        {zip_archive(parts_with(header_row + inline_row(3, {"ORB", "10.0.0", "", "", "", ""}))),
         "sheet Units, row 3: \"10.0.0\" is not an IPv4 address."},
        {zip_archive(parts_with(header_row + inline_row(2, {"ORB", "10.0.0.5", "ORB", "", "", ""}))),
         "sheet Units, row 2: \"ORB\" is not a MAC address."},
        {zip_archive(parts_with(header_row + unit_row + unit_row)),
         "sheet Units, row 3: the rows are not numbered in order."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="I2" t="inlineStr"><is><t>x</t></is></c></row>)")),
         "sheet Units, row 2: a cell lies beyond the list's columns."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="B3"/></row>)")),
         "sheet Units, row 2: the cell \"B3\" is out of place."},
        {zip_archive(parts_with(header_row + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>&bad;</t>")),
         "the workbook's XML is malformed: the entity \"&bad;\" is not XML's."},
        {zip_archive(parts_with("<!DOCTYPE x [<!ENTITY a \"b\">]>" + header_row)),
         "the workbook's XML is malformed: a document type or a CDATA section, which a workbook part does not "
         "hold."},
    };
    for (const auto& c : cases) {
        const Result<std::vector<EarlierUnit>> read = read_earlier_list(c.bytes);
        ASSERT_FALSE(read.ok()) << c.refusal;
        EXPECT_EQ(read.error().message, c.refusal);
    }
}

TEST(ZipEntry, RefusesArchivesThatLieAboutTheirParts) {
    const std::string big(std::size_t{1} << 20, 'a');
    const struct {
        std::vector<ZipPart> parts;
        std::string refusal;
    } cases[] = {
        // A bomb: a few bytes that inflate beyond the bound, whatever size they claim.
        {{{"xl/workbook.xml", big, true, static_cast<std::uint32_t>(zip::max_entry_bytes + 1)}},
         "the workbook cannot be read: a part is larger than a workbook of units holds."},
        {{{"xl/workbook.xml", big, true, 1000}}, "the workbook cannot be read: a part's compressed data is damaged."},
        {{{"xl/workbook.xml", "<w/>", false, 3}}, "the workbook cannot be read: a stored part's sizes disagree."},
    };
    for (const auto& c : cases) {
        const Result<ZipEntry> entry = zip_entry(zip_archive(c.parts), "xl/workbook.xml");
        ASSERT_FALSE(entry.ok()) << c.refusal;
        EXPECT_EQ(entry.error().message, c.refusal);
    }
    std::string damaged = zip_archive({{"xl/workbook.xml", "<workbook/>", false}});
    damaged[damaged.find("<workbook/>") + 1] = 'W';
    EXPECT_EQ(zip_entry(damaged, "xl/workbook.xml").error().message,
              "the workbook cannot be read: a part's checksum does not match.");
    std::string cut = zip_archive({{"xl/workbook.xml", big}});
    EXPECT_EQ(zip_entry(cut.substr(0, 100) + cut.substr(cut.size() - 100), "xl/workbook.xml").error().message,
              "the workbook cannot be read: its table of contents lies outside the file.");
}

}  // namespace
}  // namespace korvo
