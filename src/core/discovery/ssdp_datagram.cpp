/*
 * Builds the search text that discovery sends and turns a received datagram into a find, or into
 * nothing when a check fails. A datagram passes from its first line, which tells a search response
 * from a notification, to its headers, and then to the tests on NTS, USN and service type. The
 * parsing works on views into the caller's bytes and copies only what the find keeps, so a find
 * may outlive the receive buffer.
 */
#include "core/discovery/ssdp_datagram.hpp"

#include <algorithm>

#include "base/common/text.hpp"
#include "core/discovery/constants.hpp"

namespace korvo {
namespace {

constexpr std::size_t mac_digits = 12;

// Views into the datagram's text, valid only as long as its bytes. An empty optional means the
// header was absent, which differs from a header present with an empty value.
struct SsdpHeaders {
    std::optional<std::string_view> server;
    std::optional<std::string_view> usn;
    std::optional<std::string_view> nts;
    std::optional<std::string_view> service_type;  // ST or NT, whichever came last
};

// Splits at line feeds, taking one carriage return off before each of them.
std::string_view next_line(std::string_view& rest) {
    const auto feed = rest.find('\n');
    if (feed == std::string_view::npos) {
        const auto line = rest;
        rest = {};
        return line;
    }
    auto line = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Expects the text after the first line. A repeated header overwrites the earlier one, and a blank
// line does not end the reading.
SsdpHeaders read_headers(std::string_view rest) {
    SsdpHeaders headers;
    while (!rest.empty()) {
        const auto line = next_line(rest);
        // Only the first colon separates name from value, so a value such as "uuid:..." keeps its
        // own colons.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = ascii_lower(trim(line.substr(0, colon)));
        const auto value = trim(line.substr(colon + 1));
        if (name == "server") {
            headers.server = value;
        } else if (name == "usn") {
            headers.usn = value;
        } else if (name == "nts") {
            headers.nts = value;
        } else if (name == "st" || name == "nt") {
            headers.service_type = value;
        }
    }
    return headers;
}

// The twelve hexadecimal digits after the unit prefix of the USN, as a MAC in normal form; the
// all-zero value means the unit does not know its MAC.
std::optional<Mac> mac_from_usn(std::string_view usn) {
    const auto prefix = ssdp::usn_prefix;
    // The length is checked first, so the substr below yields the full twelve characters; whatever
    // follows them in the USN is ignored.
    if (usn.size() < prefix.size() + mac_digits || !istarts_with_ascii(usn, prefix)) {
        return std::nullopt;
    }
    const auto digits = usn.substr(prefix.size(), mac_digits);
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    if (!std::all_of(digits.begin(), digits.end(), is_hex) || digits.find_first_not_of('0') == std::string_view::npos) {
        return std::nullopt;
    }
    return parse_mac(digits);
}

}  // namespace

std::string search_datagram() {
    std::string text;
    text += "M-SEARCH * HTTP/1.1\r\n";
    text += "HOST: " + std::string(ssdp::group) + ":" + std::to_string(ssdp::port) + "\r\n";
    text += "MAN: \"ssdp:discover\"\r\n";
    text += "MX: " + std::to_string(ssdp::mx) + "\r\n";
    text += "ST: " + std::string(ssdp::service_type) + "\r\n";
    text += "USER-AGENT: " + std::string(ssdp::user_agent) + "\r\n";
    // The empty line ends the header block, as HTTP requires; a receiver may wait for more or drop
    // the message without it.
    text += "\r\n";
    return text;
}

std::optional<SsdpFind> handle_ssdp_datagram(std::string_view bytes, const asio::ip::address& sender) {
    if (!sender.is_v4() || !is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    std::string_view rest = bytes;
    // next_line also moves rest past the first line, so read_headers must come after this call.
    const auto first_line = trim(next_line(rest));
    const bool search_response = first_line.starts_with("HTTP/1.1 200") || first_line.starts_with("HTTP/1.0 200");
    if (!search_response && !first_line.starts_with("NOTIFY ")) {
        return std::nullopt;
    }
    const auto headers = read_headers(rest);
    // A unit signing off must not be reported as found, even when its USN carries a valid MAC.
    if (headers.nts && iequals_ascii(*headers.nts, ssdp::byebye)) {
        return std::nullopt;
    }
    SsdpFind find{Ipv4{sender.to_v4().to_uint()}, std::nullopt, std::nullopt};
    if (headers.usn) {
        find.fallback_mac = mac_from_usn(*headers.usn);
    }
    const bool our_service = headers.service_type && iequals_ascii(*headers.service_type, ssdp::service_type);
    // Either sign is enough: a usable MAC in the USN, or the service type in ST or NT. A unit
    // whose USN holds twelve zeros therefore passes by its service type, without a fallback MAC.
    if (!find.fallback_mac && !our_service) {
        return std::nullopt;
    }
    if (search_response && headers.server) {
        find.server_text = std::string(*headers.server);
    }
    return find;
}

}  // namespace korvo
