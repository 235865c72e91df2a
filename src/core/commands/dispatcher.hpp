#pragma once
// The command dispatcher: eight named commands with JSON arguments, answered once each.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json_fwd.hpp>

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

// The sentence a command answers with when something it called threw, so that the process goes on
// and the call is answered as every other failure is: "The command export_csv could not finish:
// there is not enough memory."
Error command_failure(std::string_view command, const std::exception_ptr& thrown);

// Answers list_adapters, plan_range, stop_scan, copy_text and open_unit before returning; starts
// start_scan, export_csv and compare_list as tasks on the runtime and answers from there. Every
// call is answered once: a command that throws answers with a sentence saying so.
void dispatch(AppContext& app, const std::string& name, nlohmann::json args, CommandAnswer answer);

}  // namespace korvo
