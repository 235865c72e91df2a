#pragma once
// How the window was started: by a person, or driven by a test with folders of its own.

#include <filesystem>
#include <optional>

namespace korvo::shell {

struct LaunchOptions {
    bool automation = false;  // WebKitWebDriver may drive the window
    // With automation only: the save dialog answers this folder plus the suggested name.
    std::optional<std::filesystem::path> automation_save_dir;
    // With automation only: the window's placement is kept in this folder; without it, not at all.
    std::optional<std::filesystem::path> automation_state_dir;
};

// Reads --automation from the arguments; save_dir and state_dir are the values of the automation's
// folder variables, if set.
LaunchOptions parse_launch_options(int argc, char** argv, const char* save_dir, const char* state_dir);

// The file that keeps the window's placement between runs: below the user's state folder, or the
// automation's own folder for a driven window, which otherwise keeps nothing.
std::optional<std::filesystem::path> placement_file(const LaunchOptions& options,
                                                    const std::filesystem::path& user_state_folder);

}  // namespace korvo::shell
