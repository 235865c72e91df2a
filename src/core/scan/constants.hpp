#pragma once
// The phases of a scan: discovery window, listening, the wait for identifications.

#include "base/common/constants.hpp"

namespace korvo {

namespace scan {
inline constexpr Duration discovery_window = 4s;
inline constexpr Duration listen_pause = 10s;
inline constexpr Duration listen_duration = 1800s;
inline constexpr Duration identify_wait = 30s;
// How often the adapters are listed while a unit is not reachable, to notice this computer
// getting a way to it.
inline constexpr Duration adapter_check_interval = 2s;
}  // namespace scan

}  // namespace korvo
