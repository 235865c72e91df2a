#include <string_view>

#include "shell/constants.hpp"
#include "shell/shell.hpp"

namespace korvo::shell {

LaunchOptions parse_launch_options(int argc, char** argv, const char* save_dir) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == automation_flag) {
            options.automation = true;
        }
    }
    if (options.automation && save_dir != nullptr && *save_dir != '\0') {
        options.automation_save_dir = std::filesystem::path(save_dir);
    }
    return options;
}

}  // namespace korvo::shell
