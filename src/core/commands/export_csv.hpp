#pragma once
// The export_csv command: asks the front end where to save, then writes the device list there, as
// the CSV or, for a name ending in .xlsx, as the workbook.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/commands/facilities.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/scan_record.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Answers the saved file's path, null when the dialog was cancelled, or the failure sentence. Waits
// for the dialog without holding a runtime thread. With the bytes of an earlier list, the file
// carries the comparison with it in a column of its own; a list that cannot be read is refused
// before the dialog. A workbook's Notes column holds the notes given by device key, or without
// them the notes the comparison carried from the earlier list; the CSV has no notes.
asio::awaitable<Result<nlohmann::ordered_json>> export_csv(Facilities facilities, std::vector<Device> devices,
                                                           std::string file_name, ScanRecord scan,
                                                           std::optional<std::string> earlier = std::nullopt,
                                                           std::optional<NotesByKey> notes = std::nullopt);

}  // namespace korvo
