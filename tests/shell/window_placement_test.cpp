/*
 * Tests the window's saved placement from its text form up to the rectangle it opens with. The
 * first two tests cover the text format and the next two the geometry helpers, default size and
 * grab check. The following two cover the choice between a saved rectangle and the default, first
 * with bare work areas and then with a scale per monitor. The fixture at the end sends placements
 * through real files. Most tests walk a table whose first column is printed on failure, so a
 * broken row names itself.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/window_placement.hpp"

namespace korvo::shell {
namespace {

TEST(WindowPlacement, FormatsAndParsesBack) {
    // The second value sits on the edges of what is accepted: a negative position, a width of 1
    // and a height of 100000, where the table of refused texts has 100001 as too large.
    for (const WindowPlacement placement :
         {WindowPlacement{{120, 80, 560, 760}, false}, WindowPlacement{{-1920, -5, 1, 100'000}, true}}) {
        EXPECT_EQ(parse_placement(format_placement(placement)), placement) << format_placement(placement);
    }
    // Keys in any order, with or without the last line's end.
    EXPECT_EQ(parse_placement("maximised=1\nheight=600\nwidth=440\ny=0\nx=3"),
              (WindowPlacement{{3, 0, 440, 600}, true}));
}

TEST(WindowPlacement, RefusesAnyFileThatIsNotExactlyOurs) {
    // The refused texts below are small departures from this one, so a refusal can be blamed on
    // the one thing that differs.
    const std::string good = "x=1\ny=2\nwidth=560\nheight=760\nmaximised=0\n";
    // These are C strings and would end at a NUL, which is why the NUL case stands apart below
    // with an explicit length: 5 + 4 + 10 + 11 + 12 = 42 bytes.
    const char* const refused[] = {
        "",                                                                   // empty
        "x=1\ny=2\nwidth=560\nheight=760\n",                                  // a key missing
        "x=1\ny=2\nwidth=560\nheight=760\nmaximised=0\nx=5\n",                // a key twice
        "x=1\ny=2\nwidth=560\nheight=760\nmaximised=0\nz=5\n",                // an unknown key
        "x=1\ny=2\nwidth=560\nheight=760\nmaximised=0\n\n",                   // an empty line
        "x=1\r\ny=2\r\nwidth=560\r\nheight=760\r\nmaximised=0\r\n",           // other line ends
        "x = 1\ny=2\nwidth=560\nheight=760\nmaximised=0\n",                   // spaces
        "x=+1\ny=2\nwidth=560\nheight=760\nmaximised=0\n",                    // a plus sign
        "x=0x10\ny=2\nwidth=560\nheight=760\nmaximised=0\n",                  // not decimal
        "x=1.5\ny=2\nwidth=560\nheight=760\nmaximised=0\n",                   // not whole
        "x=\ny=2\nwidth=560\nheight=760\nmaximised=0\n",                      // no value
        "x=1\ny=2\nwidth=0\nheight=760\nmaximised=0\n",                       // no width
        "x=1\ny=2\nwidth=560\nheight=-760\nmaximised=0\n",                    // a negative height
        "x=1\ny=2\nwidth=100001\nheight=760\nmaximised=0\n",                  // beyond any screen
        "x=1000001\ny=2\nwidth=560\nheight=760\nmaximised=0\n",               // beyond any screen
        "x=99999999999999999999\ny=2\nwidth=560\nheight=760\nmaximised=0\n",  // beyond int
        "x=1\ny=2\nwidth=560\nheight=760\nmaximised=2\n",                     // not a flag
        "x=1\ny=2\nwidth=560\nheight=760\nmaximised=true\n",                  // not a flag
    };
    // Without this check a parser that refuses everything would pass the whole table.
    ASSERT_TRUE(parse_placement(good));
    for (const char* text : refused) {
        EXPECT_EQ(parse_placement(text), std::nullopt) << text;
    }
    // A NUL inside a value.
    EXPECT_EQ(parse_placement(std::string("x=1\0\ny=2\nwidth=560\nheight=760\nmaximised=0\n", 42)), std::nullopt);
    // Longer than any file of ours, even when what it holds would parse.
    EXPECT_EQ(parse_placement(std::string(placement::max_file_bytes, '\n') + good), std::nullopt);
}

// The wanted size is first cut to the work area and then centred in it, counted from the work
// area's own corner. Beside the left taskbar that gives x = 48 + (1232 - 560) / 2 = 384, and left
// of the first monitor x = -1280 + (1280 - 560) / 2 = -920. An odd remainder rounds down: (683 -
// 560) / 2 gives 61.
TEST(WindowPlacement, FirstSizeFitsTheWorkArea) {
    struct Case {
        const char* screen;
        Rect work;
        Rect bounds;
    };
    const Case cases[] = {
        {"a large screen: the wanted size, centred", {0, 0, 1920, 1040}, {680, 140, 560, 760}},
        {"1366 x 768 at 200 %: fitted to the work area", {0, 0, 683, 360}, {61, 0, 560, 360}},
        {"a work area beside a taskbar on the left", {48, 0, 1232, 1024}, {384, 132, 560, 760}},
        {"narrower than the window", {0, 0, 400, 300}, {0, 0, 400, 300}},
        {"a second monitor left of the first", {-1280, 0, 1280, 1000}, {-920, 120, 560, 760}},
    };
    for (const auto& [screen, work, bounds] : cases) {
        EXPECT_EQ(default_bounds({560, 760}, work), bounds) << screen;
    }
    // Width and height are limited separately: 440 fits into 683 and stays, 600 is cut to 360, and
    // the proportions are not kept.
    EXPECT_EQ(fit_within({440, 600}, {683, 360}), (Size{440, 360}));
    EXPECT_EQ(fit_within({440, 600}, {0, 0}), (Size{440, 600})) << "an unknown work area limits nothing";
}

TEST(WindowPlacement, RestoredOnlyWhereItCanBeGrabbed) {
    // The second monitor starts 200 lower than the first and covers x from 1920 to 3200 and y from
    // 200 to 1184, so there is an area beside the first monitor that belongs to neither.
    const std::vector<Rect> monitors{{0, 0, 1920, 1040}, {1920, 200, 1280, 984}};
    struct Case {
        const char* where;
        Rect saved;
        bool grabbed;
    };
    // What counts is how much of the window's top strip is on a monitor, not how much of the
    // window. At x = -464 a width of 96 remains visible (-464 + 560) and is enough; at x = -500
    // only 60 remains and is not. At y = -400 the body still reaches down to 360, yet the strip is
    // out of reach. At y = 1030 just 10 rows are left above the bottom at 1040.
    const Case cases[] = {
        {"inside the first monitor", {100, 100, 560, 760}, true},
        {"on the second monitor", {2000, 300, 560, 760}, true},
        {"straddling both monitors", {1700, 300, 560, 760}, true},
        {"its top strip just on the first monitor's left edge", {-464, 100, 560, 760}, true},
        {"too little of its top strip on the left edge", {-500, 100, 560, 760}, false},
        {"above the work area, only its body showing", {100, -400, 560, 760}, false},
        {"its title just under the top", {100, -16, 560, 760}, true},
        {"below the bottom", {100, 1030, 560, 760}, false},
        {"beside the second monitor, above its top", {2000, 0, 560, 180}, false},
        {"where a third monitor was", {4000, 0, 560, 760}, false},
        {"far away", {-100'000, -100'000, 560, 760}, false},
    };
    for (const auto& [where, saved, grabbed] : cases) {
        EXPECT_EQ(can_be_grabbed(saved, monitors), grabbed) << where;
    }
    EXPECT_FALSE(can_be_grabbed({0, 0, 560, 760}, {})) << "no monitor at all";
}

TEST(WindowPlacement, InitialPlacementFallsBackToTheDefault) {
    const std::vector<Rect> monitors{{0, 0, 1366, 728}, {1366, 0, 1920, 1040}};
    const Rect& primary = monitors[0];
    const Size wanted{560, 760};
    const Size least{440, 600};
    // The default on the primary monitor: x = (1366 - 560) / 2 = 403, and the height of 760 is cut
    // to the 728 available, which leaves y at 0.
    const WindowPlacement fallback{{403, 0, 560, 728}, false};
    struct Case {
        const char* what;
        std::optional<WindowPlacement> saved;
        WindowPlacement opened;
    };
    // A usable rectangle goes to the monitor holding the larger part of it, is fitted there and
    // then moved inside. With x = 1200 and width 1000, 166 columns lie on the first monitor and
    // 834 on the second, so it moves to x = 1366 and its height drops from 1200 to 1040. A window
    // reaching past the bottom keeps its size and moves up to 728 - 600 = 128. An unusable
    // rectangle loses its maximised flag too.
    const Case cases[] = {
        {"nothing saved", std::nullopt, fallback},
        {"saved on the second monitor, maximised",
         WindowPlacement{{1500, 100, 900, 800}, true},
         {{1500, 100, 900, 800}, true}},
        {"saved off every monitor", WindowPlacement{{5000, 100, 900, 800}, true}, fallback},
        {"saved larger than its monitor is now: fitted and moved onto it",
         WindowPlacement{{10, 20, 1800, 900}, false},
         {{0, 0, 1366, 728}, false}},
        {"saved reaching past the bottom: moved up",
         WindowPlacement{{100, 500, 560, 600}, false},
         {{100, 128, 560, 600}, false}},
        {"mostly on the second monitor: fitted to that one",
         WindowPlacement{{1200, 10, 1000, 1200}, false},
         {{1366, 0, 1000, 1040}, false}},
        {"saved smaller than the least size: grown to it",
         WindowPlacement{{100, 50, 1, 1}, false},
         {{100, 50, 440, 600}, false}},
    };
    for (const auto& [what, saved, opened] : cases) {
        EXPECT_EQ(initial_placement(saved, wanted, least, monitors, primary), opened) << what;
    }
    // A work area lower than the least size: the least is fitted to it.
    const std::vector<Rect> small{{0, 0, 683, 360}};
    // The work area wins over the least size: 300 x 200 grows to 440 x 600, and the height is then
    // cut to 360.
    EXPECT_EQ(initial_placement(WindowPlacement{{0, 0, 300, 200}, false}, wanted, least, small, small[0]),
              (WindowPlacement{{0, 0, 440, 360}, false}));
}

// Wanted and least sizes are inner sizes at 96 dpi, while saved rectangles are outer pixels and
// are not scaled again. The default becomes 576 x 799 with its frame and is centred at (1920 -
// 576) / 2 = 672 and (1040 - 799) / 2 = 120.
TEST(WindowPlacement, OpensAtTheScaleOfTheMonitorItOpensOn) {
    // A frame of 16 x 39 pixels at 100 %, scaled with the content, as the system's is.
    const OuterSize outer = [](Size inner, int dpi) {
        return Size{(inner.width + 16) * dpi / 96, (inner.height + 39) * dpi / 96};
    };
    const Size wanted{560, 760};
    const Size least{440, 600};
    // The primary monitor at 100 %, a second one to its right at 150 %.
    const std::vector<Screen> two{{{0, 0, 1920, 1040}, 96}, {{1920, 0, 2560, 1400}, 144}};
    const std::vector<Screen> laptop{{{0, 0, 1366, 728}, 192}};
    struct Case {
        const char* what;
        std::vector<Screen> screens;
        std::optional<WindowPlacement> saved;
        Opening opening;
    };
    // The scale follows the monitor the window ends up on. At 144 dpi the least outer size is (440
    // + 16) * 1.5 = 684 by (600 + 39) * 1.5 = 958.5, cut to 958 by integer division. On the laptop
    // the default doubles to 1152 x 1598, and its height is fitted to 728.
    const Case cases[] = {
        {"nothing saved: the default on the primary, at its scale",
         two,
         std::nullopt,
         {{{672, 120, 576, 799}, false}, 96}},
        {"saved on the primary", two, WindowPlacement{{100, 80, 700, 650}, false}, {{{100, 80, 700, 650}, false}, 96}},
        {"saved on the second monitor: that rectangle exactly, at 150 %",
         two,
         WindowPlacement{{2200, 100, 870, 1180}, false},
         {{{2200, 100, 870, 1180}, false}, 144}},
        {"saved maximised on the second monitor",
         two,
         WindowPlacement{{2200, 100, 870, 1180}, true},
         {{{2200, 100, 870, 1180}, true}, 144}},
        {"saved on the second monitor smaller than its least size at 150 %",
         two,
         WindowPlacement{{2200, 100, 600, 800}, false},
         {{{2200, 100, 684, 958}, false}, 144}},
        {"saved across both, mostly on the second: moved onto it",
         two,
         WindowPlacement{{1700, 100, 870, 1180}, false},
         {{{1920, 100, 870, 1180}, false}, 144}},
        {"saved where a monitor was: the default on the primary",
         two,
         WindowPlacement{{5000, 100, 870, 1180}, false},
         {{{672, 120, 576, 799}, false}, 96}},
        {"a small screen at 200 %: fitted to it", laptop, std::nullopt, {{{107, 0, 1152, 728}, false}, 192}},
    };
    for (const auto& c : cases) {
        const Opening opening = opening_placement(c.saved, wanted, least, c.screens, outer);
        EXPECT_EQ(opening.placement, c.opening.placement) << c.what;
        EXPECT_EQ(opening.dpi, c.opening.dpi) << c.what;
    }
}

// Gives each test a folder named after it, so tests of this fixture do not meet in the same place.
// The folder is removed but not created, which leaves its creation to the code under test.
class PlacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("korvo-placement-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since TearDown did not run then.
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(PlacementFile, WrittenIntoANewFolderAndReplacedOnTheNextWrite) {
    const auto file = folder / "state" / "window";
    // A file that does not exist reads as no placement.
    EXPECT_EQ(read_placement(file), std::nullopt);
    ASSERT_TRUE(write_placement(file, {{10, 20, 600, 700}, false}));
    // The second write differs in every field, so a leftover from the first would show up in the
    // comparison below.
    ASSERT_TRUE(write_placement(file, {{30, 40, 800, 900}, true}));
    EXPECT_EQ(read_placement(file), (WindowPlacement{{30, 40, 800, 900}, true}));
    // Counts all entries beside the file, whatever their names, so a temporary file left behind by
    // either write would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1) << "no temporary left";
}

TEST_F(PlacementFile, AFolderOrAHugeFileInItsPlaceIsNoPlacement) {
    std::filesystem::create_directories(folder / "window");
    EXPECT_EQ(read_placement(folder / "window"), std::nullopt);
    const auto huge = folder / "huge";
    {
        // The block closes the stream, and so flushes it, before the file is read. The start is a
        // valid placement followed by 1048576 spaces.
        std::ofstream out(huge, std::ios::binary);
        out << format_placement({{1, 2, 560, 760}, false}) << std::string(1 << 20, ' ');
    }
    EXPECT_EQ(read_placement(huge), std::nullopt);
}

}  // namespace
}  // namespace korvo::shell
