/*
 * Breaks a system-clock moment into calendar fields in the process's time zone.
 */
#include "platform/local_time.hpp"

namespace korvo {

std::tm local_time(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm fields{};
    // Fills our own buffer; plain localtime would share a static one between threads.
    localtime_r(&seconds, &fields);
    return fields;
}

}  // namespace korvo
