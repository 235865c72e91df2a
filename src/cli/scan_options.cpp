/*
 * Turns the words after "scan" into options, then into the scan's typed arguments. The first step
 * looks only at the words and at which options exclude each other; the range and the adapter stay
 * text until the second step, which has the adapter list to check against. Either step ends at its
 * first error.
 */
#include "cli/scan_options.hpp"

#include <utility>

#include "cli/usage.hpp"
#include "core/adapters/chosen_adapter.hpp"
#include "core/ranges/ip_range.hpp"
#include "platform/path_text.hpp"

namespace korvo::cli {

Result<ScanOptions> parse_scan_options(const std::vector<std::string>& args) {
    ScanOptions options;
    int positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Checked ahead of the branches so that each ++i below stays inside args. Only a missing
        // word is refused: in "--csv --json" the file is named "--json".
        if ((arg == "--adapter" || arg == "--csv" || arg == "--xlsx" || arg == "--compare") && i + 1 == args.size()) {
            return Error{arg + " needs a value"};
        }
        if (arg == "--listen") {
            options.listen = true;
        } else if (arg == "--no-discovery") {
            options.discovery = false;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--adapter") {
            options.adapter = args[++i];
        } else if (arg == "--csv") {
            const std::string& path = args[++i];
            // For "-" csv is set as well: csv says that a CSV is wanted, csv_to_stdout where it
            // goes.
            options.csv_to_stdout = path == "-";
            options.csv = path_from_text(path);
        } else if (arg == "--compare") {
            options.compare = path_from_text(args[++i]);
        } else if (arg == "--xlsx") {
            options.xlsx = path_from_text(args[++i]);
        } else if (arg.starts_with("-")) {
            return Error{"unknown option " + in_quotes(arg)};
        } else if (positional == 2) {
            return Error{"unexpected argument " + in_quotes(arg)};
        } else {
            (positional++ == 0 ? options.start : options.end) = arg;
        }
    }
    // Pairs are checked after the loop, since options may come in any order.
    if (options.json && options.csv_to_stdout) {
        return Error{"--json and --csv - would both write to standard output"};
    }
    if (!options.discovery && positional == 0) {
        return Error{"--no-discovery needs the addresses to check"};
    }
    if (!options.discovery && options.listen) {
        return Error{"--listen listens for discovery, which --no-discovery leaves out"};
    }
    return options;
}

Result<StartScanArgs> scan_args_of(const ScanOptions& options, const std::vector<Adapter>& adapters) {
    // Planned first, so when range and adapter are both wrong the range's refusal is returned.
    auto range = TRY(plan_range(options.start, options.end));
    std::optional<Ipv4> chosen;
    if (options.adapter) {
        chosen = TRY(listed_adapter(*options.adapter, adapters));
    }
    return StartScanArgs{
        .range = std::move(range), .adapter = chosen, .listen = options.listen, .discovery = options.discovery};
}

}  // namespace korvo::cli
