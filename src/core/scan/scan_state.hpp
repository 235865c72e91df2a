#pragma once
// The process-wide state shared by start_scan and stop_scan: the current scan's stop.

#include <mutex>

#include "core/session/scan_session.hpp"

namespace korvo {

struct ScanState {
    std::mutex mutex;                     // held only to swap or clear the stop
    std::shared_ptr<StopSignal> current;  // null when no scan is registered
};

// Requests the current scan's stop, if any, and clears it.
void stop_scan(ScanState& state);

}  // namespace korvo
