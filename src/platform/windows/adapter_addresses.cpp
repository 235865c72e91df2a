#include "platform/windows/adapter_addresses.hpp"

#include "platform/windows/wide_text.hpp"

namespace korvo {
namespace {

// The first buffer for GetAdaptersAddresses (the size Microsoft advises), and how often the call is
// made again with the size it asked for, should the list grow in between.
constexpr ULONG enumeration_buffer = 15000;
constexpr int enumeration_attempts = 3;

bool check_completed(IP_DAD_STATE state) {
    return state == IpDadStatePreferred || state == IpDadStateDeprecated;
}

std::string friendly_name(const IP_ADAPTER_ADDRESSES& adapter) {
    return adapter.FriendlyName == nullptr ? std::string() : utf8_from_wide(adapter.FriendlyName);
}

const sockaddr_in* completed_ipv4(const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
    const SOCKADDR* address = unicast.Address.lpSockaddr;
    if (address == nullptr || address->sa_family != AF_INET || !check_completed(unicast.DadState)) {
        return nullptr;
    }
    return reinterpret_cast<const sockaddr_in*>(address);
}

}  // namespace

std::optional<SystemAdapterList> read_adapter_list() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = enumeration_buffer;
    // The call says how large a buffer it needs; the list can grow between two calls.
    for (int attempt = 0; attempt < enumeration_attempts; ++attempt) {
        SystemAdapterList list{std::vector<std::uint64_t>(size / sizeof(std::uint64_t) + 1)};
        const ULONG result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.buffer.data()), &size);
        if (result == ERROR_SUCCESS) {
            return list;
        }
        if (result == ERROR_NO_DATA) {
            return SystemAdapterList{};
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return std::nullopt;
}

std::vector<InterfaceAddress> interface_addresses(const IP_ADAPTER_ADDRESSES* first) {
    std::vector<InterfaceAddress> addresses;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        const std::string name = friendly_name(*adapter);
        const bool up = adapter->OperStatus == IfOperStatusUp;
        const bool point_to_point = adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const SOCKADDR* socket_address = unicast->Address.lpSockaddr;
            if (socket_address == nullptr || !check_completed(unicast->DadState)) {
                continue;
            }
            InterfaceAddress item{.name = name, .up = up, .point_to_point = point_to_point};
            if (socket_address->sa_family == AF_INET) {
                const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(socket_address);
                item.ipv4 = Ipv4{ntohl(ipv4->sin_addr.s_addr)};
                item.prefix = unicast->OnLinkPrefixLength;
            } else if (socket_address->sa_family != AF_INET6) {
                continue;
            }
            addresses.push_back(std::move(item));
        }
    }
    return addresses;
}

std::vector<NeighbourLink> neighbour_links(const IP_ADAPTER_ADDRESSES* first) {
    std::vector<NeighbourLink> links;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        const bool resolves = adapter->IfType == IF_TYPE_ETHERNET_CSMACD || adapter->IfType == IF_TYPE_IEEE80211;
        if (!resolves || adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr_in* ipv4 = completed_ipv4(*unicast);
            const unsigned prefix = unicast->OnLinkPrefixLength;
            if (ipv4 == nullptr || prefix == 0 || prefix >= 32) {
                continue;
            }
            const std::uint32_t own = ntohl(ipv4->sin_addr.s_addr);
            const std::uint32_t mask = 0xFFFFFFFFU << (32 - prefix);
            links.push_back(NeighbourLink{adapter->IfIndex, own, own & mask, mask});
        }
    }
    return links;
}

std::vector<std::uint32_t> own_ipv4_addresses(const IP_ADAPTER_ADDRESSES* first) {
    std::vector<std::uint32_t> own;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            if (const sockaddr_in* ipv4 = completed_ipv4(*unicast)) {
                own.push_back(ntohl(ipv4->sin_addr.s_addr));
            }
        }
    }
    return own;
}

}  // namespace korvo
