// Interface enumeration on Windows, from GetAdaptersAddresses.

#include "platform/interfaces.hpp"

#include <cstdint>

#include "platform/windows/adapter_addresses.hpp"

namespace korvo {
namespace {

// The first buffer for GetAdaptersAddresses (the size Microsoft advises), and how often the call is
// made again with the size it asked for, should the list grow in between.
constexpr ULONG enumeration_buffer = 15000;
constexpr int enumeration_attempts = 3;

}  // namespace

std::optional<std::vector<InterfaceAddress>> enumerate_interfaces() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = enumeration_buffer;
    // The call says how large a buffer it needs; the list can grow between two calls.
    for (int attempt = 0; attempt < enumeration_attempts; ++attempt) {
        std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);  // aligned for the records
        auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        const ULONG result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, first, &size);
        if (result == ERROR_SUCCESS) {
            return interface_addresses(first);
        }
        if (result == ERROR_NO_DATA) {
            return std::vector<InterfaceAddress>();
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace korvo
