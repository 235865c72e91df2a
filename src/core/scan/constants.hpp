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
// Longest wait for the events behind the summary's counts to leave before the scan answers, so
// that the page and the CLI hold every unit counted when the answer comes.
inline constexpr Duration delivery_wait = 5s;
}  // namespace scan

}  // namespace korvo
