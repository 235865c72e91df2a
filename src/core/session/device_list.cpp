/*
 * Keeps a front end's device list in step with a scan's events, finding entries by a linear search
 * on their key.
 */
#include "core/session/device_list.hpp"

#include <algorithm>

namespace korvo {

Applied apply_device_event(std::vector<Device>& devices, const DeviceEvent& event) {
    if (event.replaces) {
        std::erase_if(devices, [&](const Device& device) { return device.key == *event.replaces; });
    }
    // Searched only after the erase, which shifts the entries behind the dropped one and would
    // make an earlier position wrong.
    const auto same = std::find_if(devices.begin(), devices.end(),
                                   [&](const Device& device) { return device.key == event.device.key; });
    if (same != devices.end()) {
        *same = event.device;
        return {static_cast<std::size_t>(same - devices.begin()), false};
    }
    devices.push_back(event.device);
    return {devices.size() - 1, true};
}

}  // namespace korvo
