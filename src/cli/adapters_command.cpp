/*
 * Lists the network adapters as a four-column table on stdout, or reports on stderr that there are
 * none and returns the error status.
 */
#include "cli/adapters_command.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "cli/constants.hpp"
#include "cli/text_table.hpp"
#include "core/adapters/adapter.hpp"

namespace korvo::cli {

int adapters_command(AppContext&) {
    const std::vector<Adapter> adapters = list_adapters();
    if (adapters.empty()) {
        std::cerr << "No active network connection found\n";
        return headless::exit_error;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Adapter& adapter : adapters) {
        const IpRange& range = adapter.range;
        // Cells stand in the order of the headings given to print_table. A prefix of 24 ends the
        // address cell in "/24", a count of 254 ends the range cell in " (254)", and a missing
        // note becomes an empty cell, so the row keeps its four columns.
        rows.push_back(
            {adapter.name, format_ipv4(adapter.ip) + "/" + std::to_string(adapter.prefix),
             format_ipv4(range.first) + " - " + format_ipv4(range.last) + " (" + std::to_string(range.count) + ")",
             adapter.note.value_or("")});
    }
    print_table(std::cout, {"Adapter", "Address", "Suggested range", "Note"}, rows);
    return headless::exit_ok;
}

}  // namespace korvo::cli
