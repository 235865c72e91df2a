#pragma once
// Identification of one address: up to four requests turned into model, firmware, status and MAC.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/product.hpp"
#include "core/probe/mac_answer.hpp"
#include "core/probe/probe_settings.hpp"

namespace korvo {

struct IdentifyRequest {
    Ipv4 address;
    std::optional<MacAnswer> known_mac;       // the sweep's /api/mac answer
    std::optional<std::string> server_text;   // SERVER header of an SSDP search response
    std::optional<std::string> fallback_mac;  // MAC taken from the unit's USN, normal form
};

struct UnitIdentity {
    std::optional<std::string> mac;
    std::optional<std::string> interface;
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    bool operator==(const UnitIdentity&) const = default;
};

asio::awaitable<UnitIdentity> identify_unit(IdentifyRequest request, ProbeSettings settings);

}  // namespace korvo
