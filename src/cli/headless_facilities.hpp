#pragma once
// The front end's facilities without a window: no clipboard, the desktop's browser for web
// addresses, a save dialog that is always cancelled and no event channel. A subcommand replaces
// save_file and open_channel with its own before it dispatches.

#include "core/commands/facilities.hpp"

namespace korvo::cli {

Facilities headless_facilities();

}  // namespace korvo::cli
