/*
 * Checks that a list of units can be read from an XLSX workbook as it can from a CSV, whether the
 * scanner or a spreadsheet saved it. The workbooks come from workbook_content or are put together
 * here from XML parts by parts_with and inline_row and packed by zip_archive. The reader goes from
 * the workbook part to the sheet named Units, through the relationships to that sheet's own part,
 * and from its cells to the shared strings. Further tests pin the exact refusal for malformed
 * input and for small archives that would expand beyond the reader's bounds. Notes are followed
 * through a whole cycle of writing, reading, comparing and writing again.
 */
#include "core/compare/earlier_workbook.hpp"

#include <gtest/gtest.h>

#include "core/compare/comparison.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/unit_notes.hpp"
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

// One unit for each thing that is hard to carry through both formats: an ordinary one, one with
// two addresses and a status of quotes, XML characters, a control character and a text that looks
// like a workbook escape, one with no values yet, and one known only by its MAC address, whose
// firmware looks like a formula.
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
    // The sheet Scan stands first and its rId2 has no relationship, so the reader finds the right
    // part only if it picks the sheet by the name Units and follows rId1. The target is relative
    // to the xl folder.
    std::vector<ZipPart> parts = {
        {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook><sheets><sheet name="Scan" sheetId="2" r:id="rId2"/>)"
                            R"(<sheet name="Units" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="t" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet + "</sheetData></worksheet>"},
    };
    // The shared strings part is added only when there are strings, so the sheets made of inline
    // cells also show that a workbook without that part can be read.
    if (!strings.empty()) {
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + strings + "</sst>"});
    }
    return parts;
}

// Builds a row whose cells lie in columns A, B, C and so on without gaps; one letter per column
// limits it to 26 cells. The cell text goes into the XML unescaped, so callers can pass markup or
// workbook escapes on purpose and have to escape anything else themselves.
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

    // read_earlier_list takes the bytes of either format and tells them apart by their content, so
    // the same call reads the workbook here and the CSV below.
    const Result<EarlierList> read = read_earlier_list(*book);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Result<EarlierList> from_csv = read_earlier_list(csv_content(devices));
    ASSERT_TRUE(from_csv.ok()) << from_csv.error().message;
    EXPECT_EQ(*read, *from_csv);
    // The two readers are compared with each other above; these literal values make sure that they
    // do not agree on the same wrong text.
    EXPECT_EQ(read->units[1].status, "FAULT, \"PSU\" <&> \x01 _x0041_ é");
    EXPECT_EQ(read->units[1].ips, testing::ips({"10.0.0.7", "192.168.1.20"}));
}

TEST(EarlierWorkbook, LeavesOutTheUnitsAComparisonMarkedMissing) {
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.4")};
    const std::vector<EarlierUnit> earlier = {earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
                                              earlier_unit("ORB", {"10.0.0.6"}, "AA:BB:CC:DD:EE:09", "3.1.2", "OK")};
    // The earlier unit with the MAC ending in 09 has no match, so the column carries a row for it
    // besides the change text of the present unit.
    const ExtraColumn column = comparison_column(now, compare_with_earlier({earlier}, now));
    const Result<std::string> book = workbook_content(now, {}, &column);
    ASSERT_TRUE(book.ok()) << book.error().message;

    const Result<EarlierList> read = read_earlier_workbook(*book);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The row marked Missing is dropped as it is from a CSV, and the unit that was found comes
    // back with its present firmware, 3.1.4.
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.4", "OK")}));
}

TEST(EarlierWorkbook, ReadsSharedStringsRunsAndCellsLeftOut) {
    // Row 2 leaves out the interface and everything after the firmware; its firmware is a shared
    // string of two runs with a phonetic guide that is not part of the text; its MAC is written in
    // lower case with dashes, as a spreadsheet's user may have typed it.
    const std::string sheet = header_row + R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c>)"
                                           R"(<c r="C2" t="s"><v>3</v></c><c r="E2" t="s"><v>2</v></c></row>)";
    // Cells name these texts by position from 0: A2 takes text 0, B2 text 1, C2 text 3 and E2 text
    // 2. The &#10; in text 1 is a line feed, which separates two addresses within one cell. Text 2
    // joins its runs "2." and "10" to "2.10"; taking in the phonetic part as well would add an x.
    const std::string strings = R"(<si><t>ORB</t></si><si><t xml:space="preserve">10.0.0.5&#10;10.0.0.6</t></si>)"
                                R"(<si><r><t>2.</t></r><r><t>10</t></r><rPh><t>x</t></rPh></si>)"
                                R"(<si><t>aa-bb-cc-dd-ee-01</t></si>)";
    const Result<EarlierList> read = read_earlier_workbook(zip_archive(parts_with(sheet, strings)));
    ASSERT_TRUE(read.ok()) << read.error().message;
    // Nothing was written for column F, so the status is empty. Cells are placed by their
    // reference, not by their order in the row: E2 directly follows C2 and is still the firmware.
    EXPECT_EQ(
        read->units,
        (std::vector<EarlierUnit>{earlier_unit("ORB", {"10.0.0.5", "10.0.0.6"}, "AA:BB:CC:DD:EE:01", "2.10", "")}));
}

TEST(EarlierWorkbook, RefusesWhatThisScannerDidNotWriteNamingTheSheetAndRow) {
    const std::string unit_row = inline_row(2, {"ORB", "10.0.0.5", "AA:BB:CC:DD:EE:01", "eth0", "2.10", "OK"});
    // The row named is the one the sheet gives: a row numbered 3 straight after the header is
    // reported as row 3. When the number itself is wrong, as with the repeated row 2, the message
    // names the place where the row stands, 3. The cell reference with 5000 digits is cut to 40
    // characters, B3 and 38 nines, before the ellipsis. The last case would yield a sheet called
    // Units if its entity were expanded; it is refused for declaring a document type at all.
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
        {zip_archive(parts_with(header_row + unit_row +
                                inline_row(3, {"ORB", "10.0.0.6", "aa:bb:cc:dd:ee:01", "eth0", "2.10", "OK"}))),
         "sheet Units, row 3: the MAC address AA:BB:CC:DD:EE:01 is also on row 2."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="B3)" + std::string(5000, '9') + R"("/></row>)")),
         "sheet Units, row 2: the cell \"B3" + std::string(38, '9') + "\u2026\" is out of place."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="J2" t="inlineStr"><is><t>x</t></is></c></row>)")),
         "sheet Units, row 2: a cell lies beyond the list's columns."},
        {zip_archive(parts_with(header_row + R"(<row r="2"><c r="B3"/></row>)")),
         "sheet Units, row 2: the cell \"B3\" is out of place."},
        {zip_archive(parts_with(header_row + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>&bad;</t>")),
         "the workbook's XML is malformed: undefined entity (line 1)."},
        {zip_archive(parts_with(header_row + unit_row + "<row r=\"3\">")),
         "the workbook's XML is malformed: mismatched tag (line 1)."},
        {zip_archive({{"xl/workbook.xml",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE w [<!ENTITY a \"Units\">]>\n"
                       "<workbook><sheet name=\"&a;\" r:id=\"rId1\"/></workbook>"}}),
         "the workbook's XML declares a document type, which a workbook part does not hold."},
    };
    for (const auto& c : cases) {
        const Result<EarlierList> read = read_earlier_list(c.bytes);
        // An accepted workbook has no error to compare, so the test stops here and names the
        // refusal it expected.
        ASSERT_FALSE(read.ok()) << c.refusal;
        EXPECT_EQ(read.error().message, c.refusal);
    }
}

// A note written into one visit's workbook comes back with its unit and goes into the next one;
// a workbook without the Notes column reads as before (the cases above).
TEST(EarlierWorkbook, NotesRideFromOneVisitsWorkbookToTheNext) {
    // Holds what the way through XML could change: quotes, markup characters, a line feed, a text
    // that looks like an escape, a control character, a letter outside ASCII and the sequence that
    // ends a CDATA section.
    const std::string odd = "PSU \"swapped\" <&>\n_x0041_ \x01 \u00e9 ]]>";
    const std::vector<Device> first = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.2"),
                                       orb_unit("", {"10.0.0.9"}, "3.1.2"),
                                       orb_unit("AA:BB:CC:DD:EE:03", {"10.0.0.7"}, "7.1")};
    // The notes are given by position, one per device. No comparison is passed, as on a first
    // visit, so this workbook has no changes to tell.
    const Result<std::string> visit = workbook_content(first, {}, nullptr, {}, {odd, "by address", "gone soon"});
    ASSERT_TRUE(visit.ok()) << visit.error().message;
    const Result<EarlierList> read = read_earlier_workbook(*visit);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The checks below index the units, so the count has to hold first.
    ASSERT_EQ(read->units.size(), 3U);
    EXPECT_EQ(read->units[0].note, odd);
    EXPECT_EQ(read->units[1].note, "by address");

    // The next visit: the first unit moved, the third is gone.
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.50"}, "3.1.4"),
                                     orb_unit("", {"10.0.0.9"}, "3.1.2")};
    const Comparison comparison = compare_with_earlier(*read, now);
    const ExtraColumn column = comparison_column(now, comparison);
    // Without notes from the caller, unit_notes takes those the comparison carried over, in the
    // order of now, which is the order workbook_content expects.
    const Result<std::string> next = workbook_content(now, {}, &column, {}, unit_notes(now, std::nullopt, &comparison));
    ASSERT_TRUE(next.ok()) << next.error().message;
    const Result<EarlierList> again = read_earlier_workbook(*next);
    ASSERT_TRUE(again.ok()) << again.error().message;
    // Three units went into the comparison, but the third was written as missing and is left out
    // on reading, so only the two present ones return.
    ASSERT_EQ(again->units.size(), 2U);
    EXPECT_EQ(again->units[0].note, odd);
    EXPECT_EQ(again->units[1].note, "by address");
}

// A spreadsheet that saves the workbook again writes the same XML in its own way.
TEST(EarlierWorkbook, ReadsTheXmlOfAWorkbookSavedAgain) {
    // Each part varies something XML leaves open: a namespace prefix on the elements, single
    // quotes, spaces and line breaks around attributes, attributes in another order, a comment,
    // and a > inside an attribute value, which must not end the tag. The sheet's target starts
    // with a slash and so counts from the root of the archive, not from the xl folder.
    const std::vector<ZipPart> parts = {
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<x:workbook xmlns:x=\"urn:main\" xmlns:r=\"urn:rel\"><x:sheets>"
         "<x:sheet name = 'Scan &gt; 2' sheetId=\"2\" r:id=\"rId2\"/>"
         "<x:sheet sheetId=\"1\"\n name = \"Units\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><!-- parts --><Relationship Type=\"a>b\" Id=\"rId1\" Target=\"/xl/worksheets/s.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/s.xml", "<worksheet><sheetData>" +
                                    inline_row(1, {"Product", "IP Address", "MAC Address", "Interface", "Firmware",
                                                   "Status", "Interface per address", "Notes"}) +
                                    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t><![CDATA[ORB <&>]]></t></is></c>"
                                    "<c r=\"B2\" t=\"str\"><v>10.0.0.5</v></c><c r=\"F2\" t=\"s\"><v>0</v></c>"
                                    "<c r=\"H2\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml",
         "<sst><si><r><t>O</t></r><r><t xml:space=\"preserve\">K&#x20;</t></r></si>"
         "<si><t>call before &amp; after</t></si></sst>"},
    };
    const Result<EarlierList> read = read_earlier_workbook(zip_archive(parts));
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The CDATA text comes through with its markup characters as plain text. The status is joined
    // from the runs "O" and "K&#x20;", and its final space is kept. The cells left out, C2 to E2,
    // give an empty MAC address and firmware.
    EarlierUnit unit = earlier_unit("ORB <&>", {"10.0.0.5"}, "", "", "OK ");
    // The note stands in column H, after a column the unit has no field for, and its &amp; is
    // decoded once, to a single &.
    unit.note = "call before & after";
    EXPECT_EQ(read->units, (std::vector<EarlierUnit>{unit}));
}

TEST(EarlierWorkbook, DecodesTheWorkbooksEscapesAsTheFormatSays) {
    // An escape is _x, four hex digits in either case, and a closing underscore; anything shorter
    // or with another letter stays as written. Decoding is one pass: in _x005F_x0001_ the first
    // seven characters become an underscore, and the remaining x0001_ no longer starts an escape,
    // so the text is _x0001_. The pair D83D and DE00 gives 10000 + F400 + 200 = 1F600 in hex. The
    // first expected text is given the length 5 to keep its zero byte, and its literal is split so
    // that the 2 is not read as part of the \0 escape.
    const struct {
        std::string written;
        std::string text;
    } cases[] = {
        {"3.1_x0000_2", std::string("3.1\0"
                                    "2",
                                    5)},
        {"_x0041__x000d_", "A\r"},
        {"_x005F_x0001_", "_x0001_"},  // the underscore of a text that itself reads as an escape
        {"_x005f__x005F_", "__"},
        {"_xD83D__xDE00_", "\U0001F600"},  // a pair of UTF-16 surrogates: one character
        {"_xD83D_x", "_xD83D_x"},          // a surrogate alone stays as written
        {"_x12G4_ _x123_", "_x12G4_ _x123_"},
    };
    for (const auto& c : cases) {
        // The escape goes into the Status cell exactly as the table gives it, since inline_row
        // adds no escaping of its own.
        const std::string sheet =
            header_row + inline_row(2, {"ORB", "10.0.0.5", "AA:BB:CC:DD:EE:01", "eth0", "2.10", c.written});
        const Result<EarlierList> read = read_earlier_workbook(zip_archive(parts_with(sheet)));
        ASSERT_TRUE(read.ok()) << c.written << ": " << read.error().message;
        ASSERT_EQ(read->units.size(), 1U);
        EXPECT_EQ(read->units[0].status, c.text) << c.written;
    }
}

// Small archives that would make the reader hold far more than their size: each is refused
// before it grows (peak memory, measured apart, stays within a few hundred megabytes).
TEST(EarlierWorkbook, RefusesWhatWouldOutgrowTheReader) {
    // 300,000 words of 9 bytes make 2.7 MB of sheet, but one repeated word packs into very little.
    // One address object for each word would take far more than the archive's size.
    std::string many_addresses;
    for (int i = 0; i < 300'000; ++i) {
        many_addresses += "10.0.0.1 ";
    }
    // With ORB as the first text, the empty ones bring the total to one more than
    // max_shared_texts. They hold no characters, so a bound on bytes of text alone would not stop
    // them.
    std::string empty_texts = "<si><t>ORB</t></si>";
    for (std::size_t i = 0; i < compare::max_shared_texts; ++i) {
        empty_texts += "<si/>";
    }
    // One long text named by every row: a few kilobytes of sheet that would hold gigabytes.
    const std::string long_text(std::size_t{4} << 20, 'x');
    std::string shared_rows = header_row;
    for (std::size_t row = 2; row < 200; ++row) {
        const std::string r = std::to_string(row);
        shared_rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>0</v></c><c r=\"B" + r +
                       "\" t=\"inlineStr\"><is><t>10.0." + std::to_string(row / 250) + "." + std::to_string(row % 250) +
                       "</t></is></c><c r=\"F" + r + "\" t=\"s\"><v>1</v></c></row>";
    }
    // In the second case the bad word comes first and is the one reported, not the number of words
    // after it, so words are checked as they are read. The last sheet really holds only
    // <worksheet/>, but its entry states a size one byte above max_held_bytes; the stated size
    // alone is enough for a refusal.
    const struct {
        std::string name;
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"an address cell of many words",
         zip_archive(parts_with(header_row + inline_row(2, {"ORB", many_addresses, "", "", "", ""}))),
         "sheet Units, row 2: more addresses than a list of units holds."},
        {"words that are no addresses",
         zip_archive(parts_with(header_row + inline_row(2, {"ORB", "1 " + many_addresses, "", "", "", ""}))),
         "sheet Units, row 2: \"1\" is not an IPv4 address."},
        {"more shared texts than cells", zip_archive(parts_with(header_row, empty_texts)),
         "the workbook holds more texts than a list of units has."},
        {"one text held by every row",
         zip_archive(parts_with(shared_rows, "<si><t>ORB</t></si><si><t>" + long_text + "</t></si>")),
         "the workbook holds more than a list of units does."},
        {"a tag of many megabytes",
         zip_archive(parts_with(header_row + "<row r=\"2\" x=\"" + std::string(std::size_t{16} << 20, 'a') + "\"/>")),
         "the workbook's XML holds a tag larger than a workbook's."},
        {"a sheet that claims more than the bound",
         zip_archive({parts_with("")[0],
                      parts_with("")[1],
                      {"xl/worksheets/sheet1.xml", "<worksheet/>", true,
                       static_cast<std::uint32_t>(compare::max_held_bytes + 1)}}),
         "the workbook cannot be read: a part is larger than a workbook of units holds."},
    };
    for (const auto& c : cases) {
        // Keeps the test to its point: each archive has to be under 1 MiB, so a refusal cannot
        // come from the size of the input itself.
        ASSERT_LT(c.bytes.size(), std::size_t{1} << 20) << c.name;
        const Result<EarlierList> read = read_earlier_list(c.bytes);
        // Goes on after a failure, so that every bound is tried in one run; the name tells which
        // case it was.
        EXPECT_FALSE(read.ok()) << c.name;
        if (!read.ok()) {
            EXPECT_EQ(read.error().message, c.refusal) << c.name;
        }
    }
}

}  // namespace
}  // namespace korvo
