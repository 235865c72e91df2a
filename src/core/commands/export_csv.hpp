#pragma once
// The export_csv command: asks the front end where to save, then writes the device list there.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/commands/facilities.hpp"
#include "base/common/result.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Answers the saved file's path, null when the dialog was cancelled, or the failure sentence. Waits
// for the dialog without holding a runtime thread.
asio::awaitable<Result<nlohmann::ordered_json>> export_csv(Facilities facilities, std::vector<Device> devices,
                                                           std::string file_name);

}  // namespace korvo
