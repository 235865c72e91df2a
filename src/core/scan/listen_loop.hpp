#pragma once
// The listening phase after a scan: a discovery pass every listen_pause until listen_duration has
// passed or the scan is stopped, so that units still starting up appear when they are ready.

#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/scan_session.hpp"

namespace korvo {

// Runs as a detached task. Sends listenEnded only when the time ran out, never after a stop.
asio::awaitable<void> listen_loop(std::vector<Ipv4> addresses, std::shared_ptr<ScanSession> session,
                                  ScanSettings settings);

}  // namespace korvo
