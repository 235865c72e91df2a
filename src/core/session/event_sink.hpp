#pragma once
// Where a scan's events go: the page's channel in the window, stdout in the CLI. One ordered stream
// of typed events per scan; the front end turns them into JSON where they leave the process. A
// failed send is the transport's business and is ignored.

#include <functional>

#include "core/session/scan_event.hpp"

namespace korvo {

struct EventSink {
    std::function<void(const ScanEvent& event)> send;
};

}  // namespace korvo
