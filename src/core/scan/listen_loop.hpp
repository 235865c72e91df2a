#pragma once
// The listening phase after a scan: a discovery pass every listen_pause until listen_duration has
// passed or the scan is stopped, so that units still starting up appear when they are ready.

#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/scan_session.hpp"

namespace korvo {

// Runs as a detached task. Each pass lists the adapters anew (none at first is no reason to stop:
// a cable may be plugged in later), searches on them as the scan chose its own (chosen decides only
// whether a virtual one is searched), takes their networks as those within reach (asking again
// every unit not reachable when they changed), and asks again every unit not settled (starting,
// Unknown, or whose page failed). Between passes the adapters are watched (see watch_adapters).
// Sends listenEnded only when the time ran out, never after a stop.
asio::awaitable<void> listen_loop(std::optional<Ipv4> chosen, AdapterLister list, std::shared_ptr<ScanSession> session,
                                  ScanSettings settings);

}  // namespace korvo
