#pragma once
// The front end's facilities without a window: no clipboard, xdg-open for web addresses, a save
// dialog that is always cancelled and no event channel. A subcommand replaces save_file and
// open_channel with its own before it dispatches.

#include <string>

#include "core/commands/facilities.hpp"

namespace korvo::cli {

Facilities headless_facilities();

// Starts xdg-open on the address (no shell, the address as one argument) without waiting for it;
// fails only when the program cannot be started.
Result<Done> open_in_browser(const std::string& url);

}  // namespace korvo::cli
