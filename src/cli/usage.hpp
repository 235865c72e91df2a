#pragma once
// Usage errors of korvo37-scan: every subcommand reports them the same way.

#include <string_view>

namespace korvo::cli {

// Prints "korvo37-scan: <message>" and the usage text on stderr; returns the usage exit status.
int usage_error(std::string_view message);

}  // namespace korvo::cli
