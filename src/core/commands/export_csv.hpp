#pragma once
// The export_csv command: asks the front end where to save, then writes the device list there, as
// the CSV or, for a name ending in .xlsx, as the workbook.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/commands/facilities.hpp"
#include "core/export/scan_record.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Answers the saved file's path, null when the dialog was cancelled, or the failure sentence. Waits
// for the dialog without holding a runtime thread.
asio::awaitable<Result<nlohmann::ordered_json>> export_csv(Facilities facilities, std::vector<Device> devices,
                                                           std::string file_name, ScanRecord scan);

}  // namespace korvo
