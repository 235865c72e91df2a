#pragma once
// What `korvo37-scan scan` reads and writes besides the network: the earlier list to compare
// with, and the CSV and workbook it saves, each checked before the scan.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "cli/scan_options.hpp"
#include "core/compare/comparison.hpp"
#include "core/compare/earlier_list.hpp"
#include "core/export/scan_record.hpp"

namespace korvo::cli {

// Why a file the options name cannot be saved, asked before the scan so that a long scan does not
// end in a failed save.
std::optional<std::string> unsaved_reason(const ScanOptions& options);

// The earlier list, read before the scan so that a file this scanner did not write is refused at once.
Result<EarlierList> read_earlier_file(const std::filesystem::path& path);

// What the workbook records of the scan, as it starts: the time, the adapter chosen (or the one the
// window would offer first) and the range planned.
ScanRecord record_before(const StartScanArgs& scan, const std::vector<Adapter>& adapters);

// Writes the CSV (to standard output for "-") and the workbook the options ask for, each saying
// where it went; false, the failure printed, when one could not be made or written.
bool save_exports(const ScanOptions& options, const std::vector<Device>& devices, const ScanRecord& record,
                  const Comparison* comparison);

}  // namespace korvo::cli
