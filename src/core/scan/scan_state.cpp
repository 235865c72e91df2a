#include "core/scan/scan_state.hpp"

namespace korvo {

void stop_scan(ScanState& state) {
    std::lock_guard lock(state.mutex);
    if (state.current) {
        state.current->store(true);
        state.current.reset();
    }
}

}  // namespace korvo
