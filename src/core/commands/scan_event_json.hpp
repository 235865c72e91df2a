#pragma once
// A scan event as the page and `--json` read it: {"type": ..., members in order}.

#include <nlohmann/json_fwd.hpp>

#include "core/session/scan_event.hpp"

namespace korvo {

void to_json(nlohmann::ordered_json& out, const ScanEvent& event);

}  // namespace korvo
