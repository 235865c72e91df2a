// The comparison's column in the workbook, read back by a second reader.

#include <fstream>

#include <gtest/gtest.h>

#include "core/compare/comparison.hpp"
#include "orb_unit.hpp"
#include "support/temp_folder.hpp"
#include "support/workbook_reader.hpp"

namespace korvo {
namespace {

using testing::earlier_unit;
using testing::orb_unit;

TEST(ComparedWorkbook, CarriesTheMarksInAColumnOfItsOwn) {
    // With the current list below, this gives one unit for each mark: 01 has new firmware, 02 is
    // new and 03 is missing.
    const std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
        earlier_unit("Spire", {"10.0.0.7", "10.0.1.7"}, "AA:BB:CC:DD:EE:03", "7.1", "OK"),
    };
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.4"),
                                     orb_unit("AA:BB:CC:DD:EE:02", {"10.0.0.6"}, "3.1.4")};
    const ExtraColumn column = comparison_column(now, compare_with_earlier({earlier}, now));
    const auto content = workbook_content(now, {}, &column);
    ASSERT_TRUE(content.ok()) << content.error().message;
    const testing::TempFolder folder;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is read back.
    std::ofstream(folder.path / "compared.xlsx", std::ios::binary) << *content;

    const nlohmann::json units = testing::read_workbook(folder.path / "compared.xlsx")["Units"];
    const auto text_of = [&](std::size_t row) {
        std::vector<std::string> cells;
        for (const auto& cell : units["rows"][row]) {
            // The reader gives null for an empty cell; as an empty string, a whole row can be
            // compared as text.
            cells.push_back(cell["value"].is_null() ? "" : cell["value"].get<std::string>());
        }
        return cells;
    };
    // One header, two current units and the missing one, which comparison adds after them.
    ASSERT_EQ(units["rows"].size(), 4U);
    EXPECT_EQ(text_of(0), (std::vector<std::string>{"Product", "IP Address", "MAC Address", "Interface", "Firmware",
                                                    "Status", "Interface per address", "Change", "Notes"}));
    EXPECT_EQ(text_of(1)[7], "Firmware 3.1.2 \u2192 3.1.4");
    EXPECT_EQ(text_of(2)[7], "New");
    EXPECT_EQ(text_of(3), (std::vector<std::string>{"Spire", "10.0.0.7\n10.0.1.7", "AA:BB:CC:DD:EE:03", "", "7.1", "OK",
                                                    "", "Missing", ""}));
    // The missing unit's row is also set apart by a fill colour.
    EXPECT_EQ(units["rows"][3][0]["fill"], "FFE699");
    // Nine columns, A to I, and four rows: the filter covers the missing unit too.
    EXPECT_EQ(units["autofilter"], "A1:I4");
}

}  // namespace
}  // namespace korvo
