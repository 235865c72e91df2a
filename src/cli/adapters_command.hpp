#pragma once
// `korvo37-scan adapters`: the adapter list as a table, from the typed adapter records.

#include "core/commands/dispatcher.hpp"

namespace korvo::cli {

// Prints the table on stdout; exit status 1 when this computer has no active network connection.
int adapters_command(AppContext& app);

}  // namespace korvo::cli
