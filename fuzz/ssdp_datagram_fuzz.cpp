// Arbitrary bytes as an SSDP datagram: a find always names the sender (never an address from the
// text), only text that is UTF-8 is accepted, a MAC taken from the USN is in normal form and never
// all zeros (all ones is a MAC a USN may carry), nothing from an IPv6 sender is accepted, and an
// accepted datagram is a unit's: a MAC in its USN, or the units' service type in its ST or NT.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/text.hpp"
#include "core/discovery/constants.hpp"
#include "core/discovery/ssdp_datagram.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

const asio::ip::address ipv4_sender = asio::ip::make_address("192.168.1.20");
const asio::ip::address ipv6_sender = asio::ip::make_address("fe80::20");

// The trimmed values of the header lines with this name (any case), read line by line on their own.
std::vector<std::string_view> header_values(std::string_view bytes, std::string_view name) {
    std::vector<std::string_view> values;
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        std::string_view line = bytes.substr(0, feed);
        bytes.remove_prefix(feed == std::string_view::npos ? bytes.size() : feed + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals_ascii(trim(line.substr(0, colon)), name)) {
            values.push_back(trim(line.substr(colon + 1)));
        }
    }
    return values;
}

bool names_our_service(std::string_view bytes) {
    for (const char* name : {"ST", "NT"}) {
        for (const auto value : header_values(bytes, name)) {
            if (iequals_ascii(value, ssdp::service_type)) {
                return true;
            }
        }
    }
    return false;
}

// The MAC digits of a unit's USN, as the find gives them: twelve hexadecimal digits after the
// units' prefix, in any case.
bool usn_carries(std::string_view bytes, std::string_view mac) {
    std::string digits;
    for (const char c : mac) {
        if (c != ':') {
            digits += c;
        }
    }
    for (const auto usn : header_values(bytes, "USN")) {
        if (istarts_with_ascii(usn, ssdp::usn_prefix) &&
            iequals_ascii(usn.substr(ssdp::usn_prefix.size(), digits.size()), digits)) {
            return true;
        }
    }
    return false;
}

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
        const std::string mac = format_mac(*find->fallback_mac);
        require(fuzz::is_normal_mac(mac) && mac != "00:00:00:00:00:00");
        require(usn_carries(bytes, mac));
    } else {
        require(names_our_service(bytes));
    }
    // The same datagram gives the same find again.
    require(handle_ssdp_datagram(bytes, ipv4_sender) == find);
    return 0;
}
