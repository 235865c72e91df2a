#pragma once
// The runtime's threads and the room it keeps for parked work.

#include <cstddef>

namespace korvo {

namespace runtime {
inline constexpr unsigned threads = 4;
inline constexpr std::size_t parked_handler_bytes = 64;  // room for a parked completion handler
}  // namespace runtime

}  // namespace korvo
