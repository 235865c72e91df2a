// Arbitrary bytes as an SSDP datagram: a find always names the sender (never an address from the
// text), only text that is UTF-8 is accepted, a MAC taken from the USN is in normal form and never
// all zeros (all ones is a MAC a USN may carry), and nothing from an IPv6 sender is accepted.

#include <cstddef>
#include <cstdint>

#include "base/common/text.hpp"
#include "core/discovery/ssdp_datagram.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

const asio::ip::address ipv4_sender = asio::ip::make_address("192.168.1.20");
const asio::ip::address ipv6_sender = asio::ip::make_address("fe80::20");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    require(!handle_ssdp_datagram(bytes, ipv6_sender));

    const auto find = handle_ssdp_datagram(bytes, ipv4_sender);
    if (!find) {
        return 0;
    }
    require(is_valid_utf8(bytes));
    require(find->address == make_ipv4(192, 168, 1, 20));
    if (find->server_text) {
        require(is_valid_utf8(*find->server_text));
    }
    if (find->fallback_mac) {
        require(fuzz::is_normal_mac(*find->fallback_mac) && *find->fallback_mac != "00:00:00:00:00:00");
    }
    // The same datagram gives the same find again.
    require(handle_ssdp_datagram(bytes, ipv4_sender) == find);
    return 0;
}
