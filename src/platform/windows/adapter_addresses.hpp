#pragma once
// The reading of GetAdaptersAddresses' list, apart from the call, so that lists made by hand can
// test it.

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <vector>

#include "platform/interfaces.hpp"

namespace korvo {

// Every unicast address whose duplicate-address check has completed (preferred or deprecated), of
// every adapter, in the list's order: the friendly name in UTF-8, the on-link prefix length,
// whether the adapter is operationally up and whether its type is PPP or tunnel.
std::vector<InterfaceAddress> interface_addresses(const IP_ADAPTER_ADDRESSES* first);

}  // namespace korvo
