/*
 * Runs compare_with_earlier on a list of units from an earlier scan and the devices present now,
 * then checks the Comparison both directly and through what is built from it: change texts, CSV,
 * JSON, table rows and notes. The entries of Comparison::units stand in the order of the present
 * devices, so index i means the same unit in both. The functions that render a comparison are
 * therefore given the device list it was made from. Earlier units that no present device took up
 * end in Comparison::missing and are written after the present ones.
 */
#include "core/compare/comparison.hpp"

#include <gtest/gtest.h>

#include "core/compare/comparison_json.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/unit_notes.hpp"
#include "orb_unit.hpp"

namespace korvo {
namespace {

using testing::earlier_unit;
using testing::orb_unit;

TEST(Comparison, MarksEachUnitAndListsTheMissing) {
    const std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),       // firmware changed
        earlier_unit("ORB", {"10.0.0.6"}, "AA:BB:CC:DD:EE:02", "3.1.4", "OK"),       // unchanged
        earlier_unit("Spire", {"10.0.0.7"}, "AA:BB:CC:DD:EE:03", "7.1", "OK"),       // missing now
        earlier_unit("ORB", {"10.0.0.8"}, "AA:BB:CC:DD:EE:04", "3.1.2", "OK"),       // moved and updated
        earlier_unit("Korvo 37", {"10.0.0.9"}, "", "", "Starting up"),               // no MAC: matched by address
        earlier_unit("ORB", {"10.0.0.10"}, "AA:BB:CC:DD:EE:06", "", "Starting up"),  // firmware unknown before
        // No MAC, its addresses in another order: matched by the lowest, and the same addresses.
        earlier_unit("Spire", {"10.0.0.13", "10.0.0.12"}, "", "7.1", "OK"),
    };
    const std::vector<Device> now = {
        orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.4"),
        orb_unit("AA:BB:CC:DD:EE:02", {"10.0.0.6"}, "3.1.4"),
        orb_unit("AA:BB:CC:DD:EE:04", {"10.0.0.18", "10.0.1.18"}, "3.1.4"),
        orb_unit("", {"10.0.0.9"}, std::nullopt),
        orb_unit("AA:BB:CC:DD:EE:06", {"10.0.0.10"}, "3.1.4"),
        orb_unit("AA:BB:CC:DD:EE:07", {"10.0.0.11"}, "3.1.4"),  // new
        orb_unit("", {"10.0.0.12", "10.0.0.13"}, "7.1"),
    };

    const Comparison result = compare_with_earlier({earlier}, now);

    // An ASSERT, since the loop below indexes result.units by the positions of now and a shorter
    // result would be read past its end.
    ASSERT_EQ(result.units.size(), now.size());
    std::vector<std::string> marks;
    for (std::size_t i = 0; i < now.size(); ++i) {
        marks.push_back(change_text(result.units[i], now[i]));
    }
    // The third device has the MAC ending in 04, so it pairs with the fourth earlier unit although
    // its address differs; both differences are told in one text, firmware first, joined by a
    // semicolon. The fifth device had an empty firmware earlier: an unknown value that becomes
    // known is no change, so it reads "Unchanged".
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "Firmware 3.1.2 \u2192 3.1.4",
                         "Unchanged",
                         "Firmware 3.1.2 \u2192 3.1.4; Address 10.0.0.8 \u2192 10.0.0.18 10.0.1.18",
                         "Unchanged",
                         "Unchanged",
                         "New",
                         "Unchanged",
                     }));
    // No present device has the MAC ending in 03, so the Spire is the one unit left over, and it
    // is returned whole, as the earlier list gave it.
    EXPECT_EQ(result.missing, (std::vector<EarlierUnit>{earlier[2]}));
}

// Both lists repeat one MAC address. The first device takes up an earlier entry, the second finds
// none left for that key and counts as new, and the other earlier entry remains in missing. Two
// earlier entries thus give one match and one missing unit, not two matches.
TEST(Comparison, AUnitListedTwiceEarlierIsMatchedOnce) {
    const std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
    };
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.2"),
                                     orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.2")};
    const Comparison result = compare_with_earlier({earlier}, now);
    EXPECT_EQ(result.units[0].change, UnitChange::Unchanged);
    EXPECT_EQ(result.units[1].change, UnitChange::New);
    EXPECT_EQ(result.missing.size(), 1U);
}

// A saved comparison has to serve as the earlier list of the next one. Rows marked Missing
// describe units that were not found, so the reader drops them; otherwise a unit that had gone
// would count as present at that scan.
TEST(Comparison, TheCsvCarriesTheMarksAndReadsBackAsTheUnitsFoundThen) {
    const std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
        earlier_unit("Spire", {"10.0.0.7"}, "AA:BB:CC:DD:EE:03", "7.1", "FAULT"),
    };
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.1.4")};

    const std::string content = compared_csv_content(now, compare_with_earlier({earlier}, now));

    // The ORB row shows the present firmware, with the earlier one only in the Change cell, while
    // the Spire row is filled from its earlier values because no device is there to supply them.
    EXPECT_EQ(content,
              "\xEF\xBB\xBF"
              "Product,IP Address,MAC Address,Interface,Firmware,Status,Change\r\n"
              "ORB,10.0.0.5,AA:BB:CC:DD:EE:01,,3.1.4,OK,Firmware 3.1.2 \u2192 3.1.4\r\n"
              "Spire,10.0.0.7,AA:BB:CC:DD:EE:03,,7.1,FAULT,Missing\r\n");
    const Result<EarlierList> read = read_earlier_csv(content);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->units,
              (std::vector<EarlierUnit>{earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.4", "OK")}));
}

TEST(Comparison, ShowsTheEarlierValuesAsTheFileGaveThem) {
    const std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
        earlier_unit("Korvo 37", {"10.0.0.9", "10.0.0.3"}, "", "", "Starting up"),
    };
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.6", "10.0.1.6"}, "3.1.2")};

    const Comparison comparison = compare_with_earlier({earlier}, now);
    const nlohmann::ordered_json json = comparison_json(comparison, now);

    // Only a value that differs is given: the firmware is 3.1.2 in both lists, so earlierFirmware
    // is null, while the addresses differ and are listed. Comparing the dumped text also fixes the
    // order of the keys, which ordered_json keeps as inserted.
    EXPECT_EQ(json["units"][0].dump(),
              R"({"key":"AA:BB:CC:DD:EE:01","change":"changed","earlierFirmware":null,"earlierIps":["10.0.0.5"],)"
              "\"mark\":\"Address 10.0.0.5 \u2192 10.0.0.6 10.0.1.6\",\"note\":null}");
    EXPECT_EQ(json["missing"].dump(), R"([{"product":"Korvo 37","ips":["10.0.0.9","10.0.0.3"],"mac":"",)"
                                      R"("firmware":"","status":"Starting up","note":null}])");
    // Rows of missing units follow those of the present devices, so the last row is the Korvo 37.
    EXPECT_EQ(compared_rows(now, comparison).back(),
              (std::vector<std::string>{"Korvo 37", "10.0.0.9 10.0.0.3", "", "", "", "Starting up", "Missing"}));
}

// A note goes to the unit of the same identity, wherever it is now; a missing unit keeps its own.
TEST(Comparison, CarriesEachNoteToTheSameUnit) {
    std::vector<EarlierUnit> earlier = {
        earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1.2", "OK"),
        earlier_unit("Korvo 37", {"10.0.0.9", "10.0.0.3"}, "", "", "Starting up"),
        earlier_unit("Spire", {"10.0.0.7"}, "AA:BB:CC:DD:EE:03", "7.1", "OK"),
        earlier_unit("ORB", {"10.0.0.8"}, "AA:BB:CC:DD:EE:04", "3.1.2", "OK"),
    };
    earlier[0].note = "rack 2, \"left\"";
    earlier[1].note = "no MAC: by its lowest address";
    earlier[2].note = "taken for repair";
    const std::vector<Device> now = {
        orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.50"}, "3.1.2"),  // moved: the MAC decides
        orb_unit("", {"10.0.0.3"}, "3.1.2"), orb_unit("AA:BB:CC:DD:EE:04", {"10.0.0.8"}, "3.1.2"),  // no note earlier
        orb_unit("AA:BB:CC:DD:EE:09", {"10.0.0.9"}, "3.1.2"),  // new, at an address that had a note
    };

    const Comparison comparison = compare_with_earlier({earlier}, now);
    const nlohmann::ordered_json json = comparison_json(comparison, now);

    std::vector<nlohmann::ordered_json> notes;
    for (const auto& unit : json["units"]) {
        notes.push_back(unit["note"]);
    }
    EXPECT_EQ(notes, (std::vector<nlohmann::ordered_json>{"rack 2, \"left\"", "no MAC: by its lowest address", nullptr,
                                                          nullptr}));
    EXPECT_EQ(json["missing"][0]["note"], "taken for repair");
    // The column's rows are those of the missing units, so row 0 is the Spire, and its note is the
    // last cell.
    EXPECT_EQ(comparison_column(now, comparison).rows[0].back(), "taken for repair");

    // Here a unit without a note gets an empty string, where the JSON has null, so the result
    // keeps one entry per device.
    EXPECT_EQ(unit_notes(now, std::nullopt, &comparison),
              (std::vector<std::string>{"rack 2, \"left\"", "no MAC: by its lowest address", "", ""}));
    // Notes the caller gives are the notes, by key: the comparison's are not mixed in.
    EXPECT_EQ(unit_notes(now, NotesByKey{{"AA:BB:CC:DD:EE:09", "new one"}, {"gone", "x"}}, &comparison),
              (std::vector<std::string>{"", "", "", "new one"}));
    // With neither given notes nor a comparison there is still one empty note for each device, so
    // callers can index the result by device.
    EXPECT_EQ(unit_notes(now, std::nullopt, nullptr), std::vector<std::string>(now.size()));
}

// A CSV a spreadsheet saved again is noted once, after the comparison's other keys.
TEST(Comparison, NotesAnEarlierListASpreadsheetSavedAgain) {
    // A spreadsheet that reads 3.10 as a number saves it as 3.1, so the two lists differ although
    // the unit did not change. The note in the JSON tells the reader of such a result.
    const std::vector<Device> now = {orb_unit("AA:BB:CC:DD:EE:01", {"10.0.0.5"}, "3.10")};
    const std::vector<EarlierUnit> earlier = {earlier_unit("ORB", {"10.0.0.5"}, "AA:BB:CC:DD:EE:01", "3.1", "OK")};

    const nlohmann::ordered_json resaved = comparison_json(compare_with_earlier({earlier, true}, now), now);
    ASSERT_EQ(resaved.back(), compare::resaved_note);
    EXPECT_EQ(std::prev(resaved.end()).key(), "earlierNote");
    EXPECT_EQ(comparison_json(compare_with_earlier({earlier, false}, now), now)["earlierNote"], nullptr);
}

}  // namespace
}  // namespace korvo
