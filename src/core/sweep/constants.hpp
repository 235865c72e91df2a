#pragma once
// The sweep's workers, queue and progress rate.

#include <cstddef>
#include <cstdint>

#include "base/common/constants.hpp"

namespace korvo {

namespace sweep {
inline constexpr std::uint32_t concurrency = 64;
inline constexpr std::size_t queue_capacity = 256;
inline constexpr Duration progress_interval = 80ms;
}  // namespace sweep

}  // namespace korvo
