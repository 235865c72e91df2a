#pragma once
// The SSDP texts of discovery: the search datagram it sends, and the rules that accept a unit's
// answer or notification and take the find out of it.

#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/address.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/mac.hpp"

namespace korvo {

// What one accepted datagram says.
struct SsdpFind {
    Ipv4 address;                            // the datagram's source; addresses in the text are ignored
    std::optional<std::string> server_text;  // SERVER header of a search response only
    std::optional<Mac> fallback_mac;         // from the unit's USN
    bool operator==(const SsdpFind&) const = default;
};

// The 165-byte M-SEARCH for the units' service type.
std::string search_datagram();

// Accepts a unit's search response or notification; nullopt drops the datagram (not IPv4, not
// UTF-8, neither a 200 response nor a NOTIFY, a byebye, or from another kind of device).
std::optional<SsdpFind> handle_ssdp_datagram(std::string_view bytes, const asio::ip::address& sender);

}  // namespace korvo
