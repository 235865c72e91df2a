#pragma once
// Opening a web address in the user's default browser, for the command line and the window alike.
// The header keeps windows.h out, whose `interface` macro would clash with the device record's field.

#include <string>

#include "base/common/result.hpp"

namespace korvo {

// Hands the address to the default browser and returns once the browser has been started, not when
// it ends: on Linux xdg-open (no shell, the address as one argument), on Windows the shell's "open"
// verb. Fails only when it cannot be started.
Result<Done> open_in_browser(const std::string& url);

}  // namespace korvo
