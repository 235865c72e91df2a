#pragma once
// One found unit, as kept in the device table and sent to the page.

#include <optional>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "base/common/ipv4_network.hpp"
#include "base/common/mac.hpp"
#include "base/common/product.hpp"

namespace korvo {

enum class FindSource { Discovery, Sweep };

struct Device {
    std::string key;  // MAC in normal form, or "ip:" and the address
    std::optional<Mac> mac;
    std::vector<Ipv4> ips;                 // ascending, no duplicates
    std::optional<std::string> interface;  // named by the last identification that named one
    Product product = Product::Unknown;
    std::optional<std::string> firmware;
    std::optional<std::string> status;
    bool starting = false;
    bool by_discovery = false;
    bool by_sweep = false;
    // The unit's own interface that answered at each address of ips, in the same order.
    std::vector<std::optional<std::string>> interfaces;
    // Heard by discovery but out of this computer's reach; starting too, as it gave no MAC answer.
    bool unreachable = false;
    std::optional<Ipv4Network> network;  // that of the adapter it was heard on (its own address), when unreachable
    // Without a MAC answer: how its web page last failed ("HTTP 503", "refused", "timed out",
    // "unreachable").
    std::optional<std::string> http_error;
    std::optional<std::string> server;  // the SERVER text of its SSDP answer, as heard
    // Reported when the scan answered while its identification still ran; cleared when it ends.
    bool answering_slowly = false;
    bool operator==(const Device&) const = default;
};

}  // namespace korvo
