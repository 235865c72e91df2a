#pragma once
// Where a scan's events go: the page's channel in the window, stdout in the CLI. One ordered stream
// of JSON messages per scan; a failed send is the transport's business and is ignored.

#include <functional>

#include <nlohmann/json.hpp>

namespace korvo {

struct EventSink {
    std::function<void(const nlohmann::ordered_json& message)> send;
};

}  // namespace korvo
