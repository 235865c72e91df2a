#pragma once
// The calendar time of this computer's time zone, for the times a saved list records.
// One implementation per system, under platform/<system>/.

#include <chrono>
#include <ctime>

namespace korvo {

// The broken-down local time of a moment; the epoch's fields when the system cannot convert it.
std::tm local_time(std::chrono::system_clock::time_point moment);

}  // namespace korvo
