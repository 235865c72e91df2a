#pragma once
// Following this computer's adapters while a scan runs or listens, so that a unit not reachable
// becomes ready by itself as soon as this computer gets a way to it, not only on a listening pass.

#include <memory>

#include <asio/awaitable.hpp>

#include "base/common/constants.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/scan_session.hpp"

namespace korvo {

// While the session holds a unit not reachable, lists the adapters every interval; when their
// networks change, takes them as those within reach and asks every unit not reachable again.
// Lists nothing while no unit is out of reach, and nothing after a stop. Never ends by itself:
// run it beside a phase of the scan (operator||), which cancels it when the phase ends.
asio::awaitable<void> watch_adapters(AdapterLister list, std::shared_ptr<ScanSession> session, Duration interval);

}  // namespace korvo
