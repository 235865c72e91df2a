// Opening a web address on a Linux desktop: xdg-open, the desktop's own choice of browser.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

#include "cli/constants.hpp"
#include "cli/headless_facilities.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace korvo::cli {

Result<Done> open_in_browser(const std::string& url) {
    // The opener's own output must not mix with the JSON lines on stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program(headless::browser_opener);
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        return Error{os_error_text(std::error_code(failure, std::generic_category()))};
    }
    return Done{};
}

}  // namespace korvo::cli
