#pragma once
// korvo37-scan's exit statuses, its event channel and its texts.

#include <cstdint>
#include <string_view>

#include "base/common/constants.hpp"

namespace korvo {

namespace headless {
inline constexpr int exit_ok = 0;             // the call answered a value
inline constexpr int exit_error = 1;          // the call answered an error
inline constexpr int exit_usage = 2;          // the command line was not understood
inline constexpr int exit_no_units = 3;       // `korvo37-scan scan` ended without finding a unit
inline constexpr int exit_interrupted = 130;  // `korvo37-scan scan` stopped by Ctrl+C, as a shell reports SIGINT
// The one event channel of `korvo37-scan call`; start_scan gets it unless the object names one.
inline constexpr std::uint64_t event_channel = 1;
inline constexpr std::string_view no_clipboard = "no clipboard in the headless scanner";
// How often the waiting call looks for a Ctrl+C; signal handlers cannot wake a condition variable.
inline constexpr Duration interrupt_check = 100ms;
}  // namespace headless

}  // namespace korvo
