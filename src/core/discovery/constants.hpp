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
inline constexpr std::string_view byebye = "ssdp:byebye";
inline constexpr std::string_view user_agent = "Korvo37-IP-Scanner/" KORVO_VERSION " UPnP/1.1";
}  // namespace ssdp

}  // namespace korvo
