#pragma once
// `korvo37-scan scan`: a scan with live output, a final table and a summary sentence, calling the
// scan directly with typed records.

#include <string>
#include <vector>

#include "core/commands/dispatcher.hpp"

namespace korvo::cli {

// `korvo37-scan scan [START [END]] [--adapter IP] [--listen] [--no-discovery] [--json] [--csv FILE]
// [--xlsx FILE] [--compare FILE]`, with the
// arguments after "scan". Exit status 0 when it found units, 3 when none, 1 when the scan could not
// start or the file could not be written, 2 on a usage error. Ctrl+C stops the scan or the listening.
int scan_command(AppContext& app, const std::vector<std::string>& args);

}  // namespace korvo::cli
