#pragma once
// The SSDP search: group, service type and the search schedule.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/common/version.hpp"

namespace korvo {

namespace ssdp {
inline constexpr std::string_view group = "239.255.255.250";
inline constexpr std::uint16_t port = 1900;
inline constexpr std::string_view service_type = "urn:Korvo37:service:basicevent:1";
inline constexpr std::string_view usn_prefix = "uuid:4b4f5256-3337-4000-8000-";
inline constexpr int searches = 3;  // sent at window offsets 0, W/4 and W/2
inline constexpr int multicast_ttl = 2;
inline constexpr int mx = 2;  // seconds a unit may wait before it answers a search
inline constexpr std::size_t receive_buffer = 2048;
// Receive buffer asked of the system for each search socket: a big site answers a search with
// hundreds of datagrams within a moment, far beyond a socket's default (64 KiB on Windows). The
// system may grant less (Linux caps it at net.core.rmem_max); what it granted is read back.
inline constexpr int socket_receive_buffer = 4 * 1024 * 1024;
// Datagrams read in one go before the schedule is looked at again, so that a flood that never
// pauses cannot hold back the next search or the end of the window.
inline constexpr int drain_limit = 4096;
inline constexpr std::string_view byebye = "ssdp:byebye";
inline constexpr std::string_view user_agent = "Korvo37-IP-Scanner/" KORVO_VERSION " UPnP/1.1";
}  // namespace ssdp

}  // namespace korvo
