#pragma once
// korvo37-scan's commands for people: the adapter table, and a scan with live output, a final table
// and a summary sentence. Both go through the command dispatcher, like the page.

#include <string>
#include <vector>

#include "core/commands/dispatcher.hpp"

namespace korvo::cli {

// Exit codes of the scan command.
inline constexpr int exit_found = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_none_found = 3;

// `korvo37-scan adapters`: the adapter list as a table on stdout.
int adapters_command(AppContext& app);

// `korvo37-scan scan [START [END]] [--adapter IP] [--listen] [--json] [--csv FILE]`, with the
// arguments after "scan". Returns exit_found when units were found, exit_none_found otherwise.
int scan_command(AppContext& app, const std::vector<std::string>& args);

}  // namespace korvo::cli
