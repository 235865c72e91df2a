/*
 * Passes arguments through unchanged and asks the system whether stderr is a terminal.
 */
#include "cli/console.hpp"

#include <unistd.h>

namespace korvo::cli {

std::vector<std::string> command_line(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_console() {}

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace korvo::cli
