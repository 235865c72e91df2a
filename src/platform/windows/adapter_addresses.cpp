#include "platform/windows/adapter_addresses.hpp"

#include "platform/windows/wide_text.hpp"

namespace korvo {
namespace {

bool check_completed(IP_DAD_STATE state) {
    return state == IpDadStatePreferred || state == IpDadStateDeprecated;
}

std::string friendly_name(const IP_ADAPTER_ADDRESSES& adapter) {
    return adapter.FriendlyName == nullptr ? std::string() : utf8_from_wide(adapter.FriendlyName);
}

}  // namespace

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

}  // namespace korvo
