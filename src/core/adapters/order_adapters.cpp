// From the enumerated addresses to the ordered adapter list: selection, virtual marking, suggested
// range, note and ordering.

#include <algorithm>
#include <string>

#include "core/adapters/adapter.hpp"
#include "core/adapters/constants.hpp"
#include "core/adapters/virtual_name.hpp"

namespace korvo {
namespace {

// The two ends are handled apart because shifting a 32-bit value by 32 or by a negative count is
// undefined. For /24 the shift is 8, which gives 255.255.255.0.
std::uint32_t prefix_mask(std::uint8_t prefix) {
    return prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~std::uint32_t{0} << (32 - prefix);
}

bool is_link_local(Ipv4 address) {
    return octet(address, 0) == 169 && octet(address, 1) == 254;
}

// The address is tested for presence before its first octet is read; 127 is loopback.
bool is_up_ipv4(const InterfaceAddress& item) {
    return item.up && item.ipv4 && octet(*item.ipv4, 0) != 127;
}

// An up IPv4 address other than loopback; a self-assigned one only on an adapter that has no other
// address, which is how a missing DHCP server shows.
bool is_usable(const InterfaceAddress& item, const std::vector<InterfaceAddress>& all) {
    if (!is_up_ipv4(item)) {
        return false;
    }
    if (!is_link_local(*item.ipv4)) {
        return true;
    }
    return std::none_of(all.begin(), all.end(), [&](const InterfaceAddress& other) {
        return other.name == item.name && is_up_ipv4(other) && !is_link_local(*other.ipv4);
    });
}

// A /10 fixes the top two bits of the second octet, hence 64 to 127.
bool is_shared_address_space(Ipv4 address) {  // 100.64.0.0/10, carrier-grade NAT and Tailscale
    return octet(address, 0) == 100 && octet(address, 1) >= 64 && octet(address, 1) <= 127;
}

bool is_private(Ipv4 address) {
    const auto a = octet(address, 0);
    const auto b = octet(address, 1);
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

IpRange suggested_range(Ipv4 address, std::uint8_t prefix) {
    const std::uint32_t mask = prefix_mask(prefix);
    const std::uint32_t network = address.value & mask;
    const std::uint32_t broadcast = address.value | ~mask;
    // A /31 or /32 has no addresses to spare for network and broadcast, and moving both ends
    // inwards would put the start after the end.
    if (prefix >= 31) {
        return make_ip_range(Ipv4{network}, Ipv4{broadcast});
    }
    if (prefix >= adapters::shortest_own_network) {
        return make_ip_range(Ipv4{network + 1}, Ipv4{broadcast - 1});
    }
    const std::uint32_t block = address.value & 0xFFFFFF00u;
    return make_ip_range(Ipv4{block | 1u}, Ipv4{block | 254u});
}

// The item must have an IPv4 address, which is_usable has checked before.
Adapter make_adapter(const InterfaceAddress& item, std::optional<Ipv4> default_route) {
    Adapter adapter;
    adapter.name = item.name;
    adapter.ip = *item.ipv4;
    adapter.prefix = item.prefix;
    adapter.is_virtual =
        is_virtual_name(item.name) || item.point_to_point || is_shared_address_space(adapter.ip) || item.prefix >= 31;
    adapter.range = suggested_range(adapter.ip, item.prefix);
    // There is room for one note, so the order decides: a virtual adapter on a large network is
    // only called virtual.
    if (adapter.is_virtual) {
        adapter.note = std::string(adapters::virtual_note);
    } else if (is_link_local(adapter.ip)) {
        adapter.note = std::string(adapters::self_assigned_note);
    } else if (item.prefix < adapters::shortest_own_network) {
        adapter.note = "large /" + std::to_string(item.prefix) + " network, pre-filled with this /24";
    }
    // The prefix adds 0 to 3 points and so only decides between adapters that are otherwise equal.
    // A private /24 on the default route gets 3 + 50 + 100 = 153; the same one marked virtual gets
    // -47, below the 0 that a non-virtual adapter has at least.
    adapter.score = std::min<std::int32_t>(item.prefix, 30) / 8;
    if (is_private(adapter.ip)) {
        adapter.score += adapters::private_score;
    }
    // An empty default_route equals no address, so no bonus is given then.
    if (default_route == adapter.ip) {
        adapter.score += adapters::default_route_score;
    }
    if (adapter.is_virtual) {
        adapter.score += adapters::virtual_score;
    }
    return adapter;
}

}  // namespace

std::vector<Adapter> order_adapters(const std::vector<InterfaceAddress>& addresses, std::optional<Ipv4> default_route) {
    std::vector<Adapter> adapters;
    for (const auto& item : addresses) {
        if (is_usable(item, addresses)) {
            adapters.push_back(make_adapter(item, default_route));
        }
    }
    // Stable, so adapters with equal scores keep the system's order.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const Adapter& a, const Adapter& b) { return a.score > b.score; });
    return adapters;
}

}  // namespace korvo
