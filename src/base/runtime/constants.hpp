#pragma once
// The runtime's threads and the room it keeps for parked work.

#include <cstddef>

namespace korvo {

namespace runtime {
inline constexpr unsigned threads = 4;
inline constexpr std::size_t parked_handler_bytes = 64;     // room for a parked completion handler
inline constexpr std::size_t connect_events_per_wait = 64;  // a sweep keeps 64 connects in flight
}  // namespace runtime

}  // namespace korvo
