#pragma once
// Bounds on the identifications of one scan.

#include <cstddef>

namespace korvo {

namespace session {
// Identifications running at once; the rest wait in order. Each holds at most one connection, so
// this bounds the scan's descriptors whatever floods discovery.
inline constexpr std::size_t identify_concurrency = 64;
// Identifications waiting for a place. Reports beyond it are dropped for now, so that a flood of
// senders cannot grow memory without end; a dropped address is taken again at its next report.
inline constexpr std::size_t identify_waiting_limit = 16384;
}  // namespace session

}  // namespace korvo
