/*
 * Formats a scan's network and moments as text for the saved list.
 */
#include "core/export/scan_record.hpp"

#include <array>
#include <cstdio>

#include "base/common/ipv4_network.hpp"
#include "platform/local_time.hpp"

namespace korvo {

std::string network_text(const ScanAdapter& adapter) {
    return format_network({adapter.ip, adapter.prefix});
}

std::string local_time_text(std::chrono::system_clock::time_point moment) {
    const std::tm fields = local_time(moment);
    std::array<char, 32> text{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 print as 2026-12.
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text.data();
}

}  // namespace korvo
