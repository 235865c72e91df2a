// Interface enumeration on Linux, from getifaddrs.

#include "platform/interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <bit>
#include <map>
#include <memory>
#include <string_view>

#include "platform/linux/interface_label.hpp"

namespace korvo {
namespace {

using IfaddrsList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

constexpr unsigned short arphrd_ip6gre = 823;  // GRE over IPv6; the kernel's value, missing from glibc's list

bool is_tunnel_or_ppp(unsigned short hardware_type) {
    switch (hardware_type) {
        case ARPHRD_PPP:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case arphrd_ip6gre:
        case ARPHRD_NONE:  // tun devices and WireGuard: layer-3 links without hardware addresses
            return true;
        default: return false;
    }
}

}  // namespace

std::optional<std::vector<InterfaceAddress>> enumerate_interfaces() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    const IfaddrsList list(raw, &freeifaddrs);

    // The link-layer entries come with the hardware type that tells tunnels and PPP links apart.
    std::map<std::string_view, unsigned short> hardware_types;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            hardware_types.emplace(entry->ifa_name, link->sll_hatype);
        }
    }

    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        InterfaceAddress item;
        item.name = std::string(interface_of_label(entry->ifa_name));
        // IFF_RUNNING, not IFF_UP: the kernel sets it only while the link's operational state is
        // up (or unknown, for links without a carrier notion such as loopback), so an interface
        // that is switched on but has no carrier (an unplugged cable, a veth whose peer is down, a
        // tun device nobody holds open) counts as down, as an operationally-down adapter does
        // elsewhere.
        item.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        const auto type = hardware_types.find(item.name);
        item.point_to_point = (entry->ifa_flags & IFF_POINTOPOINT) != 0 ||
                              (type != hardware_types.end() && is_tunnel_or_ppp(type->second));
        if (family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            item.ipv4 = Ipv4{ntohl(address->sin_addr.s_addr)};
            if (entry->ifa_netmask != nullptr) {
                const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
                item.prefix = static_cast<std::uint8_t>(std::countl_one(ntohl(mask->sin_addr.s_addr)));
            }
        }
        addresses.push_back(std::move(item));
    }
    return addresses;
}

}  // namespace korvo
