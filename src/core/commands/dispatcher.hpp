#pragma once
// The command dispatcher: eight named commands with JSON arguments, answered once each.

#include <functional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/commands/facilities.hpp"
#include "core/scan/scan_state.hpp"

namespace korvo {

struct AppContext {
    Facilities facilities;
    ScanState scan_state;
    asio::any_io_executor runtime;  // where start_scan and export_csv run
};

using CommandAnswer = std::function<void(Result<nlohmann::ordered_json>)>;

// Answers list_adapters, plan_range, stop_scan, copy_text and open_unit before returning; starts
// start_scan, export_csv and compare_list as tasks on the runtime and answers from there.
void dispatch(AppContext& app, const std::string& name, nlohmann::json args, CommandAnswer answer);

}  // namespace korvo
