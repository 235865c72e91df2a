#pragma once
// The messages of a scan's event channel.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/common/ipv4.hpp"
#include "core/session/device.hpp"

namespace korvo {

struct ProgressEvent {
    std::uint32_t scanned = 0;
    std::uint32_t total = 0;
    // Addresses, lowest first and at most three, whose check has taken long enough to hold the
    // count back: the page names them as answering slowly.
    std::vector<Ipv4> waiting;
};

struct DeviceEvent {
    Device device;
    std::optional<std::string> replaces;  // key of an entry that is gone and that device takes the place of
};

struct ListenEndedEvent {};  // sent only when listening ran out of time, so timedOut is always true

using ScanEvent = std::variant<ProgressEvent, DeviceEvent, ListenEndedEvent>;

}  // namespace korvo
