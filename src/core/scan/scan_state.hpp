#pragma once
// The process-wide state shared by start_scan and stop_scan: the current scan's stop flag.

#include <mutex>

#include "core/session/scan_session.hpp"

namespace korvo {

struct ScanState {
    std::mutex mutex;  // held only to swap or clear the flag
    StopFlag current;  // null when no scan is registered
};

// Sets the current scan's flag, if any, and clears it.
void stop_scan(ScanState& state);

}  // namespace korvo
