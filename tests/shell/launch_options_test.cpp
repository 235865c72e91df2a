/*
 * Parses a plain and a driven command line with the same two folders and checks that the folders
 * are taken up only for the driven one. Both results then go to placement_file, which picks the
 * file a window's placement is kept in.
 */
#include "shell/launch_options.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace korvo::shell {
namespace {

TEST(LaunchOptions, TheAutomationFoldersNeedAutomation) {
    char name[] = "korvo37-ip-scanner";
    char automation[] = "--automation";
    char other[] = "--other";
    char* plain[] = {name, other};
    char* driven[] = {name, automation};
    // Both folders are given here too, so the empty results below show that the folders alone do
    // not switch automation on.
    const auto user = parse_launch_options(2, plain, "/tmp/out", "/tmp/state");
    EXPECT_FALSE(user.automation);
    EXPECT_FALSE(user.automation_save_dir.has_value());
    EXPECT_FALSE(user.automation_state_dir.has_value());
    EXPECT_TRUE(parse_launch_options(2, driven, nullptr, nullptr).automation);
    EXPECT_FALSE(parse_launch_options(2, driven, "", "").automation_save_dir.has_value());
    const auto test = parse_launch_options(2, driven, "/tmp/out", "/tmp/state");
    EXPECT_EQ(test.automation_save_dir, std::filesystem::path("/tmp/out"));
    EXPECT_EQ(test.automation_state_dir, std::filesystem::path("/tmp/state"));

    // The user's window keeps its placement in the user's state folder; a driven one only where told.
    const std::filesystem::path home_state("/home/a/.local/state");
    EXPECT_EQ(placement_file(user, home_state), home_state / "korvo37-ip-scanner" / "window");
    EXPECT_EQ(placement_file(test, home_state), std::filesystem::path("/tmp/state") / "window");
    // Without a state folder a driven window gets no file, rather than falling back to home_state.
    EXPECT_EQ(placement_file(parse_launch_options(2, driven, nullptr, nullptr), home_state), std::nullopt);
}

}  // namespace
}  // namespace korvo::shell
