#pragma once
// `korvo37-scan call [--save-as PATH | --save-dir DIR] COMMAND [JSON | - | @FILE]`: one call
// through the command dispatcher, exactly as the page makes it, printed as JSON lines.

#include <string>
#include <vector>

#include "core/commands/dispatcher.hpp"

namespace korvo::cli {

// With the arguments after "call". Prints {"event": ...} per event, then {"ok": ...} or
// {"error": "..."}; arguments that give a key twice are answered with an error without a call. A scan that goes on
// listening keeps printing events until listening ends or Ctrl+C stops it. Returns 0 after ok, 1 after error, 2 on a
// usage error.
int call_command(AppContext& app, const std::vector<std::string>& args);

}  // namespace korvo::cli
