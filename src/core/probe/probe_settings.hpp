#pragma once

#include <cstdint>

#include "base/common/constants.hpp"
#include "core/probe/constants.hpp"

namespace korvo {

struct ProbeSettings {
    Duration connect_timeout = probe::connect_timeout;
    Duration exchange_timeout = probe::exchange_timeout;
    std::uint16_t port = probe::port;
};

}  // namespace korvo
