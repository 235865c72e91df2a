#pragma once
// A front end's list of devices, kept from a scan's device events.

#include <vector>

#include "core/session/device.hpp"
#include "core/session/scan_event.hpp"

namespace korvo {

// Applies one event as the page does: drops the entry it replaces, then stores the device under its
// key, in place when the key is listed and at the end otherwise. Returns the stored entry's index
// and whether its key was new.
struct Applied {
    std::size_t index = 0;
    bool is_new = false;
};
Applied apply_device_event(std::vector<Device>& devices, const DeviceEvent& event);

}  // namespace korvo
