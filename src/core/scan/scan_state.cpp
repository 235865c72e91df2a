/*
 * Ends the registered scan under the mutex that registering and releasing a scan also take.
 */
#include "core/scan/scan_state.hpp"

namespace korvo {

void stop_scan(ScanState& state) {
    std::lock_guard lock(state.mutex);
    if (state.current) {
        request_stop(*state.current);
        state.current.reset();
    }
}

}  // namespace korvo
