#pragma once
// What a saved list records about the scan it came from, beside the units.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/common/ipv4.hpp"
#include "core/ranges/ip_range.hpp"

namespace korvo {

// The adapter the scan was made from: the one chosen, with its address and prefix length.
struct ScanAdapter {
    std::string name;
    Ipv4 ip;
    std::uint8_t prefix = 0;
};

struct ScanRecord {
    std::optional<std::chrono::system_clock::time_point> started;
    std::optional<std::chrono::system_clock::time_point> ended;  // none while still listening
    std::optional<ScanAdapter> adapter;
    std::optional<RangePlan> range;  // none for discovery alone
};

// The adapter's network in prefix form, "10.77.0.0/24".
std::string network_text(const ScanAdapter& adapter);

// A moment as local calendar time, "2026-12-16 08:42:05".
std::string local_time_text(std::chrono::system_clock::time_point moment);

}  // namespace korvo
