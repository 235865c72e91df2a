// Opening a web address on a Linux desktop: xdg-open, the desktop's own choice of browser.

#include "platform/open_in_browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "platform/os_error.hpp"

extern char** environ;

namespace korvo {

namespace {
constexpr std::string_view browser_opener = "xdg-open";
}  // namespace

Result<Done> open_in_browser(const std::string& url) {
    // The opener's own output must not mix with what the caller writes to stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program(browser_opener);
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

}  // namespace korvo
