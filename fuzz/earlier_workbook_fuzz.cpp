// Arbitrary bytes as a workbook given to compare with: the first byte chooses whether the rest is
// the whole file, or the units sheet or the shared strings inside an archive that is otherwise
// sound, so that the XML is reached past the archive's checksums. Every answer is a list of units
// with an address or a MAC, or a refusal with words.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/compare/earlier_list.hpp"
#include "fuzz_check.hpp"
#include "support/zip_builder.hpp"

namespace {

using namespace korvo;
using fuzz::require;

const std::string workbook_part =
    R"(<workbook><sheets><sheet name="Units" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const std::string relations_part =
    R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
const std::string header_row =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
    R"(<c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c><c r="F1" t="s"><v>5</v></c></row>)";
const std::string header_strings =
    "<si><t>Product</t></si><si><t>IP Address</t></si><si><t>MAC Address</t></si><si><t>Interface</t></si>"
    "<si><t>Firmware</t></si><si><t>Status</t></si>";

std::string archive_of(const std::string& sheet, const std::string& strings) {
    return testing::zip_archive({{"xl/workbook.xml", workbook_part},
                                 {"xl/_rels/workbook.xml.rels", relations_part},
                                 {"xl/worksheets/sheet1.xml", sheet, false},
                                 {"xl/sharedStrings.xml", strings, false}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(fuzz::as_text(data + 1, size - 1));
    std::string bytes;
    switch (data[0] % 3) {
        case 0: bytes = rest; break;
        case 1: bytes = archive_of("<worksheet><sheetData>" + rest, "<sst>" + header_strings + "</sst>"); break;
        default:
            bytes = archive_of("<worksheet><sheetData>" + header_row +
                                   R"(<row r="2"><c r="A2" t="s"><v>6</v></c><c r="B2" t="s"><v>7</v></c></row>)"
                                   "</sheetData></worksheet>",
                               "<sst>" + header_strings + rest);
    }
    const Result<EarlierList> units = read_earlier_list(bytes);
    if (!units) {
        require(!units.error().message.empty());
        return 0;
    }
    for (const EarlierUnit& unit : units->units) {
        require(!unit.ips.empty() || unit.mac.has_value());
    }
    return 0;
}
