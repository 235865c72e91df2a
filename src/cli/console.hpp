#pragma once
// The command line and the console, which differ between systems. One implementation per system,
// under cli/<system>/.

#include <string>
#include <vector>

namespace korvo::cli {

// The program's arguments in UTF-8, the program name first. On Windows they are read from the
// system's UTF-16 command line, without the C library's code page conversion and wildcard expansion.
std::vector<std::string> command_line(int argc, char** argv);

// Sets the console up until the process ends: on Windows it shows the UTF-8 the program prints and
// understands the progress line's escape sequences; elsewhere nothing is needed.
void prepare_console();

// Whether stderr is a terminal that the progress line can be redrawn on.
bool stderr_is_terminal();

}  // namespace korvo::cli
