#pragma once
// How adapters are recognised as virtual and put in order.

#include <array>
#include <cstdint>
#include <string_view>

namespace korvo {

namespace adapters {
// Connecting a UDP socket sends nothing; it only asks the system which local address it would use.
inline constexpr std::string_view default_route_target = "8.8.8.8";
inline constexpr std::uint16_t default_route_port = 53;
// Lower-case beginnings of the names of VPN and virtual adapters, matched against each word of the
// lower-cased name and against the whole name.
inline constexpr std::array<std::string_view, 41> virtual_name_patterns = {
    "vethernet", "virtualbox", "vbox",      "vmware",    "vmnet",       "hyper",         "wsl",
    "docker",    "br-",        "bridge",    "utun",      "tun",         "tap",           "ppp",
    "ipsec",     "wg",         "wireguard", "tailscale", "zerotier",    "openvpn",       "nordlynx",
    "proton",    "anyconnect", "cisco",     "fortinet",  "forticlient", "globalprotect", "pangp",
    "sonicwall", "juniper",    "pulse",     "vpn",       "awdl",        "llw",           "anpi",
    "ap1",       "npcap",      "loopback",  "bluetooth", "parallels",   "vnic"};
// Characters that separate the words of an adapter name, beside Unicode white space.
inline constexpr std::string_view name_word_separators = "()-_";
inline constexpr std::string_view virtual_note = "VPN or virtual adapter";
// An adapter whose only address is self-assigned (169.254.0.0/16) got none from the network.
inline constexpr std::string_view self_assigned_note = "no address from the network: is DHCP missing?";
// Ordering score: private networks and the default-route adapter first, virtual ones last.
inline constexpr std::int32_t private_score = 50;
inline constexpr std::int32_t default_route_score = 100;
inline constexpr std::int32_t virtual_score = -200;
// Prefixes 22 to 30 suggest their own network; shorter ones only the /24 around the address.
inline constexpr std::uint8_t shortest_own_network = 22;
}  // namespace adapters

}  // namespace korvo
