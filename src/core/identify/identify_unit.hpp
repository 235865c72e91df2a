#pragma once
// Identification of one address: up to four requests turned into model, firmware, status and MAC.

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "base/common/mac.hpp"
#include "base/common/product.hpp"
#include "core/probe/mac_answer.hpp"
#include "core/probe/probe_settings.hpp"

namespace korvo {

struct IdentifyRequest {
    Ipv4 address;
    std::optional<MacAnswer> known_mac;      // the sweep's /api/mac answer
    std::optional<std::string> server_text;  // SERVER header of an SSDP search response
    std::optional<Mac> fallback_mac;         // MAC taken from the unit's USN
    std::optional<Ipv4> heard_on;            // address of the adapter discovery heard the unit on
};

struct UnitIdentity {
    std::optional<Mac> mac;
    std::optional<std::string> interface;
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    bool silent = false;  // no request got an HTTP answer
    // Silent, and every connection failed as unreachable: this computer has no way to the address.
    bool connects_unreachable = false;
    // Decided by the session for a silent unit out of reach of every adapter, or one it has no way
    // to (connects_unreachable); never starting then.
    bool unreachable = false;
    std::optional<Ipv4Network> network;  // of the adapter the unit was heard on, its own address
    bool operator==(const UnitIdentity&) const = default;
};

// Model and firmware named by an SSDP SERVER text ("korvo37-orb/1.4.2"), when it names them.
struct ServerModel {
    std::optional<Product> model;
    std::optional<std::string> firmware;
};
ServerModel model_from_server_text(std::string_view server_text);

asio::awaitable<UnitIdentity> identify_unit(IdentifyRequest request, ProbeSettings settings);

}  // namespace korvo
