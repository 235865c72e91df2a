#pragma once
// The sweep's workers, queue and progress rate, and its use of the system's neighbour resolution.

#include <cstddef>
#include <cstdint>

#include "base/common/constants.hpp"

namespace korvo {

namespace sweep {
inline constexpr std::uint32_t concurrency = 64;
inline constexpr std::size_t queue_capacity = 256;
inline constexpr Duration progress_interval = 80ms;
// An address whose check has run this long is named in the progress as answering slowly, at most
// slow_shown of them, lowest first.
inline constexpr Duration slow_after = 3s;
inline constexpr std::size_t slow_shown = 3;
// How often the neighbour table is read for the answers.
inline constexpr Duration resolution_poll = 100ms;
// An address without an answer this long after it was asked is probed as any other; the system
// settles one in about 3 s.
inline constexpr Duration resolution_patience = 5s;
}  // namespace sweep

}  // namespace korvo
