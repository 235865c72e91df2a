// Which adapter an address is asked about through, given the system's route to it: the one
// decision both systems' resolvers make, here for the layouts where the first adapter holding the
// address is not the one its traffic takes.

#include "platform/neighbour_route.hpp"

#include <gtest/gtest.h>

#include "base/common/ipv4.hpp"

namespace korvo {
namespace {

std::uint32_t at(const char* text) {
    return parse_ipv4(text)->value;
}

NeighbourLink link(std::uint32_t index, const char* address, unsigned prefix) {
    const std::uint32_t mask = 0xFFFFFFFFU << (32 - prefix);
    return NeighbourLink{index, at(address), at(address) & mask, mask};
}

TEST(NeighbourRoute, AsksOnlyThroughTheAdapterTheRouteUses) {
    // Wi-Fi (1) on a /8 listed before Ethernet (2) on a /24 inside it; a bench switch (3) on the
    // same /24 as the office Wi-Fi (4); Ethernet (5) on a /16 with a Hyper-V switch (6) on a /24
    // inside it; a /31 link (7). A VPN's tunnel (9) is no link of the resolver.
    const std::vector<NeighbourLink> links{
        link(1, "10.0.0.23", 8),   link(2, "10.1.1.5", 24),   link(4, "192.168.1.10", 24), link(3, "192.168.1.20", 24),
        link(5, "172.16.0.5", 16), link(6, "172.16.5.1", 24), link(6, "172.16.5.2", 24),   link(7, "10.200.0.4", 31),
    };
    const std::vector<std::uint32_t> own{at("10.0.0.23"),    at("10.1.1.5"),   at("192.168.1.10"),
                                         at("192.168.1.20"), at("172.16.0.5"), at("172.16.5.1"),
                                         at("172.16.5.2"),   at("10.200.0.4"), at("10.8.0.2")};
    const auto on_link = [](std::uint32_t index, const char* source) {
        return std::optional<NeighbourRoute>(NeighbourRoute{index, source ? at(source) : 0, true});
    };
    const auto asked = [](std::uint32_t index, const char* source) {
        return std::optional<NeighbourAsk>(NeighbourAsk{index, at(source)});
    };
    const struct {
        const char* what;
        const char* address;
        std::optional<NeighbourRoute> route;
        std::optional<NeighbourAsk> ask;
    } cases[] = {
        {"/8 before /24: the /24 is routed", "10.1.1.50", on_link(2, "10.1.1.5"), asked(2, "10.1.1.5")},
        {"/8 before /24: the rest of the /8", "10.2.3.4", on_link(1, "10.0.0.23"), asked(1, "10.0.0.23")},
        {"/8 before /24: the /24's broadcast, a host of the /8", "10.1.1.255", on_link(2, "10.1.1.5"), std::nullopt},
        {"the same /24 on two adapters: the bench switch is routed", "192.168.1.50", on_link(3, "192.168.1.20"),
         asked(3, "192.168.1.20")},
        {"the same /24 on two adapters: the Wi-Fi is routed", "192.168.1.50", on_link(4, "192.168.1.10"),
         asked(4, "192.168.1.10")},
        {"the same /24 on two adapters: the other adapter's own address", "192.168.1.10", on_link(3, "192.168.1.20"),
         std::nullopt},
        {"nested: the inner /24", "172.16.5.9", on_link(6, "172.16.5.1"), asked(6, "172.16.5.1")},
        {"nested: the inner /24 from its second address", "172.16.5.9", on_link(6, "172.16.5.2"),
         asked(6, "172.16.5.2")},
        {"nested: the outer /16", "172.16.7.1", on_link(5, "172.16.0.5"), asked(5, "172.16.0.5")},
        {"nested: the inner network's own address", "172.16.5.0", on_link(6, "172.16.5.1"), std::nullopt},
        {"a route through a gateway", "10.1.1.50", NeighbourRoute{2, at("10.1.1.5"), false}, std::nullopt},
        {"a VPN pushing the site's /24", "192.168.1.50", on_link(9, "10.8.0.2"), std::nullopt},
        {"an on-link route to a network the adapter has no address in", "192.168.7.7", on_link(2, "10.1.1.5"),
         std::nullopt},
        {"the route's adapter does not hold the address", "10.1.1.50", on_link(5, "172.16.0.5"), std::nullopt},
        {"no route at all", "10.1.1.50", std::nullopt, std::nullopt},
        {"a route that tells no source: the link's own address", "10.1.1.50", on_link(2, nullptr),
         asked(2, "10.1.1.5")},
        {"a /31 has no network or broadcast address", "10.200.0.5", on_link(7, "10.200.0.4"), asked(7, "10.200.0.4")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(neighbour_ask(links, own, at(c.address), c.route), c.ask) << c.what;
    }
}

}  // namespace
}  // namespace korvo
