#pragma once
// What a scan found and searched, the answer to start_scan.

#include <cstdint>
#include <string>
#include <vector>

#include "base/common/ipv4_network.hpp"

namespace korvo {

// An adapter's network on which discovery heard units that the typed range does not cover.
struct OutsideRange {
    Ipv4Network network;  // the network's own address and prefix
    std::uint32_t units = 0;
    bool operator==(const OutsideRange&) const = default;
};

struct ScanSummary {
    std::uint32_t found = 0;
    std::uint32_t starting = 0;
    std::uint32_t scanned = 0;
    std::uint32_t total = 0;
    std::uint64_t elapsed_ms = 0;
    bool cancelled = false;
    std::vector<std::string> searched;
    std::vector<std::string> search_errors;
    bool listening = false;
    std::uint32_t unreachable = 0;
    std::vector<OutsideRange> outside_range;  // only when a range was typed
    // Addresses of the range not checked: the process ran out of descriptors for their connections.
    std::uint32_t not_checked = 0;
};

}  // namespace korvo
