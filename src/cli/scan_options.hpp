#pragma once
// The options of `korvo37-scan scan`, read from its arguments, and the scan's typed arguments made
// from them once.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "core/adapters/adapter.hpp"
#include "core/scan/start_scan.hpp"

namespace korvo::cli {

struct ScanOptions {
    std::string start;
    std::string end;
    std::optional<std::string> adapter;
    bool listen = false;
    bool discovery = true;  // --no-discovery: only the range is checked
    bool json = false;
    std::optional<std::filesystem::path> csv;
    bool csv_to_stdout = false;  // --csv -: the CSV on stdout, the text on stderr
    std::optional<std::filesystem::path> xlsx;
    std::optional<std::filesystem::path> compare;  // an earlier list to mark the units against
};

// The options, or the usage error's sentence.
Result<ScanOptions> parse_scan_options(const std::vector<std::string>& args);

// The scan's arguments: the range planned and the adapter found among adapters by its address, or
// the refusal of either.
Result<StartScanArgs> scan_args_of(const ScanOptions& options, const std::vector<Adapter>& adapters);

}  // namespace korvo::cli
