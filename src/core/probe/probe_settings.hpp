#pragma once

#include <cstdint>

#include "base/common/constants.hpp"
#include "core/probe/constants.hpp"
#include "platform/tcp_connect.hpp"

namespace korvo {

struct ProbeSettings {
    Duration connect_timeout = probe::connect_timeout;
    Duration exchange_timeout = probe::exchange_timeout;
    std::uint16_t port = probe::port;
    // How long a connect waits for a descriptor when the process has none left.
    Duration shortage_patience = korvo::shortage_patience;
};

}  // namespace korvo
