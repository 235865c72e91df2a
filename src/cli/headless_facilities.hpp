#pragma once
// The front end's facilities without a window: no clipboard, the desktop's browser for web
// addresses, a save dialog that is always cancelled and no event channel. A subcommand replaces
// save_file and open_channel with its own before it dispatches.

#include <string>

#include "core/commands/facilities.hpp"

namespace korvo::cli {

Facilities headless_facilities();

// Hands the address to the default browser without waiting for it: on Linux xdg-open (no shell, the
// address as one argument), on Windows the shell's "open" verb. Fails only when that cannot be
// started. One implementation per system, under cli/<system>/.
Result<Done> open_in_browser(const std::string& url);

}  // namespace korvo::cli
