#pragma once
// Bounds on what the commands take from their callers.

#include <cstddef>

#include "core/ranges/ip_range.hpp"

namespace korvo::commands {

// The most units a scan can list: one per address of the largest range swept, and as many again
// heard by discovery beyond the range. A longer device list is refused before its units are read.
inline constexpr std::size_t max_devices = std::size_t{2} * max_range_addresses;

}  // namespace korvo::commands
