/*
 * Exercises the functions that connect the shell's state to the outside: asking for a file to save
 * to, delivering channel messages to the page, and keeping the window's placement. Work meant for
 * the window's thread goes into the state's queue, whose wake is only counted here, and runs when
 * a test calls drain. A test can therefore check what happens before and after the window's thread
 * gets its turn. The last test uses a real temporary folder and no queue.
 */
#include "shell/shell_state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace korvo::shell {
namespace {

// A state whose queue's wake only counts; the test drains by hand, as the window's loop would.
struct TestState {
    ShellState state;
    int wakes = 0;
    explicit TestState(LaunchOptions options) : state{.options = std::move(options), .token = "t"} {
        // The lambda holds this, so a TestState has to stay where it was constructed.
        state.queue.wake = [this] { ++wakes; };
    }
};

const SaveDialogRequest export_request{
    .title = "Export", .suggested_name = "units.csv", .filters = {{.name = "CSV", .extension = "csv"}}};

TEST(SaveFileFacility, ADrivenWindowWithASaveFolderAnswersAtOnceAndOthersAskTheDialog) {
    const std::filesystem::path folder("/tmp/out");
    struct Case {
        const char* name;
        LaunchOptions options;
        bool dialog;
    };
    const Case cases[] = {
        {"a person's window", {}, true},
        {"driven, no save folder", {.automation = true}, true},
        {"driven with a save folder", {.automation = true, .automation_save_dir = folder}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestState test(c.options);
        std::vector<SaveDialogRequest> shown;
        std::thread::id shown_on;
        auto save_file = save_file_facility(
            test.state, [&](const SaveDialogRequest& request, const std::function<void(SaveDialogAnswer)>& done) {
                shown.push_back(request);
                // Recorded to show that the dialog runs on the draining thread and not on the
                // asking one.
                shown_on = std::this_thread::get_id();
                done(std::filesystem::path("/chosen.csv"));
            });
        std::optional<SaveDialogAnswer> answer;
        // Asked from another thread, as a command does from the runtime.
        std::thread asker(
            [&] { save_file(export_request, [&answer](const SaveDialogAnswer& given) { answer = given; }); });
        // Joined before the checks, so that answer and wakes are read only after the asking thread
        // has finished with them.
        asker.join();
        if (!c.dialog) {
            // No wake means that nothing was queued: the answer came on the asking thread itself.
            EXPECT_EQ(test.wakes, 0);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(std::get<std::filesystem::path>(*answer), folder / "units.csv");
            continue;
        }
        // The dialog waits for the window's thread.
        EXPECT_EQ(test.wakes, 1);
        EXPECT_FALSE(answer.has_value());
        drain(test.state.queue);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown_on, std::this_thread::get_id());
        EXPECT_EQ(shown[0].suggested_name, "units.csv");
        ASSERT_EQ(shown[0].filters.size(), 1u);
        EXPECT_EQ(shown[0].filters[0].extension, "csv");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(std::get<std::filesystem::path>(*answer), std::filesystem::path("/chosen.csv"));
    }
}

TEST(OpenChannelFacility, SinksOnlyForTheCurrentPagesChannelsDeliveredByScriptOnTheWindowsThread) {
    TestState test({});
    std::vector<std::string> scripts;
    test.state.run_script = [&scripts](const std::string& script) { scripts.push_back(script); };
    auto open = open_channel_facility(test.state);
    begin_document(test.state.channels);
    EXPECT_FALSE(open(3).has_value());  // not announced by the page

    const std::uint64_t ids[] = {3};
    announce_channels(test.state.channels, ids);
    auto sink = open(3);
    ASSERT_TRUE(sink.has_value());
    sink->send(ProgressEvent{.scanned = 1});
    // Sending only queues the event; the script runs in the drain.
    EXPECT_TRUE(scripts.empty());
    drain(test.state.queue);
    ASSERT_EQ(scripts.size(), 1u);
    // The prefix is channel 3, sequence number 1 and the message's opening brace. Searching
    // backwards from position 0 can match only at the start.
    EXPECT_EQ(scripts[0].rfind("window.korvo.__deliver(3,1,{", 0), 0u) << scripts[0];

    // A new page: the old page's sink sends into nothing.
    sink->send(ProgressEvent{.scanned = 2});
    // The event above was queued while the old page was current. Beginning the document before the
    // drain shows that the page is checked at delivery too.
    begin_document(test.state.channels);
    drain(test.state.queue);
    EXPECT_EQ(scripts.size(), 1u);
    EXPECT_FALSE(open(3).has_value());
}

TEST(KeptPlacement, IsWrittenAndReadOnlyWhereTheStateNamesAFile) {
    const testing::TempFolder folder;
    const WindowPlacement moved{{120, 80, 600, 700}, true};

    TestState kept({});
    kept.state.placement_file = folder.path / "window";
    EXPECT_EQ(saved_placement(kept.state), std::nullopt);  // the first run
    kept.state.placement = moved;
    keep_placement(kept.state);
    EXPECT_EQ(saved_placement(kept.state), moved);

    // A driven window without a state folder keeps nothing and reads nothing.
    TestState not_kept({.automation = true});
    // A placement is set so that reading nothing back shows it was not stored, not that there was
    // nothing to store.
    not_kept.state.placement = {{1, 2, 3, 4}, false};
    keep_placement(not_kept.state);
    EXPECT_EQ(saved_placement(not_kept.state), std::nullopt);
}

}  // namespace
}  // namespace korvo::shell
