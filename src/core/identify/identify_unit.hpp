#pragma once
// Identification of one address: up to four requests turned into model, firmware, status and MAC.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "base/common/mac.hpp"
#include "base/common/product.hpp"
#include "core/probe/http_reply.hpp"
#include "core/probe/mac_answer.hpp"
#include "core/probe/probe_settings.hpp"

namespace korvo {

struct IdentifyRequest {
    Ipv4 address;
    std::optional<MacAnswer> known_mac;      // the sweep's /api/mac answer
    std::optional<std::string> server_text;  // SERVER header of an SSDP search response
    std::optional<Mac> fallback_mac;         // MAC taken from the unit's USN
    std::optional<Ipv4> heard_on;            // address of the adapter discovery heard the unit on
    // Told the MAC answer as soon as /api/mac gives it, while the identification goes on: a scan
    // that answers meanwhile reports the unit with what is known.
    std::function<void(const MacAnswer&)> learned;
};

struct UnitIdentity {
    std::optional<Mac> mac;
    std::optional<std::string> interface;
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    // Without a MAC answer: how the last failing request failed ("HTTP 503", "refused", "timed
    // out", "unreachable"), so that a web page that does not answer is told from a unit starting.
    std::optional<std::string> http_error;
    std::optional<std::string> server;  // the SERVER text of the unit's SSDP answer, as heard
    // Every request failed as unreachable: this computer has no way to the address.
    bool unreachable = false;
    // Filled by the session for a unit not reachable: the network of the adapter it was heard on.
    std::optional<Ipv4Network> network;
    bool operator==(const UnitIdentity&) const = default;
};

// How one request of an identification ended, as far as the way to the unit goes.
enum class RequestOutcome { Answered, Refused, TimedOut, Unreachable };

RequestOutcome request_outcome(const ProbeResult& result);

// Whether this computer has no way to the unit: every request failed as unreachable (no route, or
// a router answered that the host cannot be reached). A refusal or a time-out, also through a
// router, says a unit may be there, starting or answering slowly; so does any HTTP answer.
bool not_reachable(std::span<const RequestOutcome> outcomes);

// The short text of a failed request for the user: "HTTP 503" for a status other than 200,
// "refused", "timed out" or "unreachable"; none for a 200.
std::optional<std::string> http_error_text(const ProbeResult& result);

// The model a SERVER text names ("korvo37-orb/1.4.2" is an ORB), when it names one.
std::optional<Product> model_from_server_text(std::string_view server_text);

asio::awaitable<UnitIdentity> identify_unit(IdentifyRequest request, ProbeSettings settings);

}  // namespace korvo
