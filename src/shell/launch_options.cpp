/*
 * Reads the start options from the command line and two folder values, then derives from them
 * where the window's placement is kept, the folders counting only in automation.
 */
#include "shell/launch_options.hpp"

#include <string_view>

#include "shell/constants.hpp"
#include "shell/window_placement.hpp"

namespace korvo::shell {

namespace {

// An unset and an empty variable both give no folder, since an empty path joined with a file name
// would point into the working directory.
std::optional<std::filesystem::path> folder_of(const char* value) {
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

}  // namespace

LaunchOptions parse_launch_options(int argc, char** argv, const char* save_dir, const char* state_dir) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == automation_flag) {
            options.automation = true;
        }
    }
    // Decided after the loop, so the flag may stand anywhere among the arguments.
    if (options.automation) {
        options.automation_save_dir = folder_of(save_dir);
        options.automation_state_dir = folder_of(state_dir);
    }
    return options;
}

std::optional<std::filesystem::path> placement_file(const LaunchOptions& options,
                                                    const std::filesystem::path& user_state_folder) {
    if (options.automation) {
        if (!options.automation_state_dir) {
            return std::nullopt;
        }
        return *options.automation_state_dir / placement::file_name;
    }
    return user_state_folder / data_folder / placement::file_name;
}

}  // namespace korvo::shell
