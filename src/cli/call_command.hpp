#pragma once
// `korvo37-scan call [--save-as PATH | --save-dir DIR] <command> [<json-object>]`: one call
// through the command dispatcher, exactly as the page makes it, printed as JSON lines.

#include <string>
#include <vector>

#include "core/commands/dispatcher.hpp"

namespace korvo::cli {

inline constexpr std::string_view call_synopsis = "call [--save-as PATH | --save-dir DIR] <command> [<json-object>]";

// With the arguments after "call". Prints {"event": ...} per event, then {"ok": ...} or
// {"error": "..."}; a scan that goes on listening keeps printing events until listening ends or
// Ctrl+C stops it. Returns 0 after ok, 1 after error, 2 on a usage error.
int call_command(AppContext& app, const std::vector<std::string>& args);

}  // namespace korvo::cli
