// Interface enumeration on Windows, from GetAdaptersAddresses.

#include "platform/interfaces.hpp"

#include "platform/windows/adapter_addresses.hpp"

namespace korvo {

std::optional<std::vector<InterfaceAddress>> enumerate_interfaces() {
    const std::optional<SystemAdapterList> list = read_adapter_list();
    if (!list) {
        return std::nullopt;
    }
    return interface_addresses(list->first());
}

}  // namespace korvo
