#pragma once
// korvo37-scan's tables: columns as wide as their widest cell on a terminal, two spaces apart.

#include <ostream>
#include <string>
#include <vector>

namespace korvo::cli {

// The header line, then one line per row; trailing spaces are left off each line, and each cell
// is shown as terminal_safe writes it.
void print_table(std::ostream& out, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows);

}  // namespace korvo::cli
