#pragma once
// GetAdaptersAddresses' list, and its reading apart from the call, so that lists made by hand can
// test it.

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/neighbour_links.hpp"

namespace korvo {

// The system's list of adapters with their unicast addresses, in the buffer it was read into.
struct SystemAdapterList {
    std::vector<std::uint64_t> buffer;  // aligned for the records; empty when there is no adapter
    const IP_ADAPTER_ADDRESSES* first() const {
        return buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
    }
};

// Nullopt when the system cannot list its adapters.
std::optional<SystemAdapterList> read_adapter_list();

// Every unicast address whose duplicate-address check has completed (preferred or deprecated), of
// every adapter, in the list's order: the friendly name in UTF-8, the on-link prefix length,
// whether the adapter is operationally up and whether its type is PPP or tunnel.
std::vector<InterfaceAddress> interface_addresses(const IP_ADAPTER_ADDRESSES* first);

// The IPv4 networks, each with its adapter's interface index, of the adapters that are up and
// resolve their neighbours by ARP (Ethernet and Wi-Fi), from their completed addresses; a /32 has no
// neighbours.
std::vector<NeighbourLink> neighbour_links(const IP_ADAPTER_ADDRESSES* first);

// Every completed IPv4 address of every adapter.
std::vector<std::uint32_t> own_ipv4_addresses(const IP_ADAPTER_ADDRESSES* first);

}  // namespace korvo
