/*
 * Checks how the interface addresses of a system become an ordered list of adapters to scan, and
 * which names mark an adapter as virtual. The OrderAdapters tests build addresses with small
 * helpers, pass them to order_adapters with the default route's own address or nullopt, and
 * compare order, score, range and note. The expected scores are sums: 50 for a private address,
 * 100 for the default route, 3 for a /24 or 2 for a /16 or /20, less 200 when virtual, and higher
 * sums come first. The VirtualName tests call is_virtual_name directly, so a wrong pattern shows
 * apart from the ordering.
 */
#include <gtest/gtest.h>

#include "base/common/text.hpp"
#include "core/adapters/adapter.hpp"
#include "core/adapters/constants.hpp"
#include "core/adapters/virtual_name.hpp"

namespace korvo {
namespace {

// The result of parsing is dereferenced unchecked, so the text must be a valid IPv4 address.
Ipv4 ip(const char* text) {
    return *parse_ipv4(text);
}

// The defaults describe an ordinary adapter, up and not point-to-point, so a test spells out only
// the property it is about.
InterfaceAddress v4(std::string name, const char* address, std::uint8_t prefix, bool up = true,
                    bool point_to_point = false) {
    return InterfaceAddress{std::move(name), ip(address), prefix, up, point_to_point};
}

// It is up and has no IPv4 address, so the missing address is the only reason to leave it out.
InterfaceAddress v6(std::string name) {
    return InterfaceAddress{std::move(name), std::nullopt, 64, true, false};
}

// Keeps the order of the adapters, so one comparison checks both which addresses are listed and
// how they are sorted.
std::vector<std::string> listed_ips(const std::vector<Adapter>& adapters) {
    std::vector<std::string> ips;
    for (const auto& adapter : adapters) {
        ips.push_back(format_ipv4(adapter.ip));
    }
    return ips;
}

TEST(OrderAdapters, LeavesOutLoopbackDownAndIpv6Addresses) {
    EXPECT_TRUE(order_adapters({v4("lo", "127.0.0.1", 8)}, std::nullopt).empty());
    EXPECT_TRUE(order_adapters({v4("Wi-Fi", "192.168.1.20", 24, false), v4("Loopback", "127.5.5.5", 8), v6("Ethernet")},
                               std::nullopt)
                    .empty());
    // A default route address alone adds no adapter; it can only raise one that the system listed.
    EXPECT_TRUE(order_adapters({}, ip("192.168.1.20")).empty());
    // Just outside the refused blocks.
    EXPECT_EQ(
        listed_ips(order_adapters(
            {v4("a", "126.255.255.254", 24), v4("b", "169.253.1.1", 24), v4("c", "169.255.1.1", 24)}, std::nullopt)),
        (std::vector<std::string>{"126.255.255.254", "169.253.1.1", "169.255.1.1"}));
}

TEST(OrderAdapters, ASelfAssignedAddressIsListedOnlyOnAnAdapterWithNoOtherAndSaysSo) {
    const auto alone =
        order_adapters({v4("Ethernet", "169.254.10.20", 16), v4("Wi-Fi", "192.168.1.20", 24)}, std::nullopt);
    // The self-assigned address comes first in the input and must still end last. The assertion
    // also guards the indexing below.
    ASSERT_EQ(listed_ips(alone), (std::vector<std::string>{"192.168.1.20", "169.254.10.20"}));
    // This is a /16, which would otherwise get the "large /16 network" note; the DHCP hint takes
    // its place.
    EXPECT_EQ(alone[1].note, "no address from the network: is DHCP missing?");
    EXPECT_FALSE(alone[1].is_virtual);
    EXPECT_EQ(alone[0].note, std::nullopt);
    // Beside an address from the network, the self-assigned one is left out.
    EXPECT_EQ(
        listed_ips(order_adapters({v4("Ethernet", "169.254.10.20", 16), v4("Ethernet", "10.0.0.5", 24)}, std::nullopt)),
        (std::vector<std::string>{"10.0.0.5"}));
    // A down adapter's address does not count as one from the network.
    EXPECT_EQ(listed_ips(order_adapters({v4("Ethernet", "169.254.10.20", 16), v4("Ethernet", "10.0.0.5", 24, false)},
                                        std::nullopt)),
              (std::vector<std::string>{"169.254.10.20"}));
}

TEST(OrderAdapters, DefaultRouteEthernetIsFirstWithScore153) {
    const auto adapters = order_adapters(
        {v4("Wi-Fi", "10.0.0.7", 24), v4("Ethernet", "192.168.1.20", 24), v4("vEthernet (WSL)", "172.20.16.1", 20)},
        ip("192.168.1.20"));
    ASSERT_EQ(adapters.size(), 3u);
    const Adapter& first = adapters[0];
    EXPECT_EQ(first.name, "Ethernet");
    // 50 for the private address, 100 for the default route and 3 for the /24. Wi-Fi lacks only
    // the 100, hence its 53.
    EXPECT_EQ(first.score, 153);
    EXPECT_FALSE(first.is_virtual);
    EXPECT_EQ(first.note, std::nullopt);
    // The network address .0 and the broadcast address .255 are not scanned, which leaves 254 of
    // 256.
    EXPECT_EQ(first.range, make_ip_range(ip("192.168.1.1"), ip("192.168.1.254")));
    EXPECT_EQ(first.range.count, 254u);
    EXPECT_EQ(adapters[1].name, "Wi-Fi");
    EXPECT_EQ(adapters[1].score, 53);
}

TEST(OrderAdapters, RangeAndNoteFollowThePrefix) {
    struct Case {
        const char* address;
        std::uint8_t prefix;
        const char* first;
        const char* last;
        std::uint32_t count;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"10.1.2.3", 16, "10.1.2.1", "10.1.2.254", 254, "large /16 network, pre-filled with this /24"},
        {"10.1.2.3", 22, "10.1.0.1", "10.1.3.254", 1022, std::nullopt},
        {"10.1.2.3", 21, "10.1.2.1", "10.1.2.254", 254, "large /21 network, pre-filled with this /24"},
        {"10.1.2.3", 0, "10.1.2.1", "10.1.2.254", 254, "large /0 network, pre-filled with this /24"},
        {"192.168.7.77", 30, "192.168.7.77", "192.168.7.78", 2, std::nullopt},
        {"192.168.7.77", 25, "192.168.7.1", "192.168.7.126", 126, std::nullopt},
        {"192.168.7.77", 31, "192.168.7.76", "192.168.7.77", 2, "VPN or virtual adapter"},
        {"192.168.7.77", 32, "192.168.7.77", "192.168.7.77", 1, "VPN or virtual adapter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "/" + std::to_string(c.prefix));
        const auto adapters = order_adapters({v4("Ethernet", c.address, c.prefix)}, std::nullopt);
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].range, make_ip_range(ip(c.first), ip(c.last)));
        // The expected range above is itself built by make_ip_range, so a miscount there would
        // cancel out; the literal count catches it.
        EXPECT_EQ(adapters[0].range.count, c.count);
        EXPECT_EQ(adapters[0].note, c.note);
    }
}

TEST(OrderAdapters, VirtualAdaptersSortAfterEveryOtherOne) {
    const auto adapters =
        order_adapters({v4("vEthernet (WSL)", "172.20.16.1", 20), v4("Tailscale", "100.101.102.103", 32),
                        v4("Public", "203.0.113.5", 24), v4("Ethernet", "192.168.1.20", 24)},
                       ip("172.20.16.1"));
    ASSERT_EQ(adapters.size(), 4u);
    // The public /24 scores only 3, yet it precedes the WSL adapter, which holds the default
    // route.
    EXPECT_EQ(listed_ips(adapters),
              (std::vector<std::string>{"192.168.1.20", "203.0.113.5", "172.20.16.1", "100.101.102.103"}));
    const Adapter& wsl = adapters[2];
    EXPECT_TRUE(wsl.is_virtual);
    EXPECT_EQ(wsl.note, "VPN or virtual adapter");
    // The sum is -48, below the 3 of a plain public /24.
    EXPECT_EQ(wsl.score, 50 + 100 + 2 - 200);  // even the default route does not lift a virtual adapter
    const Adapter& tailscale = adapters[3];
    EXPECT_TRUE(tailscale.is_virtual);
    EXPECT_EQ(tailscale.range, make_ip_range(ip("100.101.102.103"), ip("100.101.102.103")));
    EXPECT_EQ(tailscale.range.count, 1u);
}

TEST(OrderAdapters, EachReasonAloneMakesAnAdapterVirtual) {
    struct Case {
        InterfaceAddress item;
        bool is_virtual;
    };
    const Case cases[] = {
        {v4("Ethernet", "192.168.1.20", 24), false},
        {v4("Ethernet", "192.168.1.20", 24, true, true), true},  // PPP or tunnel
        {v4("Ethernet", "100.64.0.1", 24), true},                // shared address space, both ends
        {v4("Ethernet", "100.127.255.1", 24), true},
        {v4("Ethernet", "100.63.255.1", 24), false},
        {v4("Ethernet", "100.128.0.1", 24), false},
        {v4("Ethernet", "192.168.1.20", 31), true},
        {v4("Ethernet", "192.168.1.20", 30), false},
        {v4("Tailscale", "192.168.1.20", 24), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.name + " " + format_ipv4(*c.item.ipv4) + "/" + std::to_string(c.item.prefix) +
                     (c.item.point_to_point ? " point-to-point" : ""));
        const auto adapters = order_adapters({c.item}, std::nullopt);
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].is_virtual, c.is_virtual);
        // Compared both ways: a virtual adapter must carry this note, and an ordinary one must
        // not.
        EXPECT_EQ(adapters[0].note == "VPN or virtual adapter", c.is_virtual);
    }
}

TEST(OrderAdapters, EqualScoresKeepTheSystemOrderAndEveryAddressIsListed) {
    const auto adapters =
        order_adapters({v4("LAN B", "192.168.2.10", 24), v4("LAN A", "192.168.1.10", 24), v4("Multi", "10.9.0.1", 24),
                        v4("Multi", "10.9.1.1", 24), v4("Public", "8.8.4.100", 24), v4("Large", "10.20.0.5", 16)},
                       std::nullopt);
    // The first four all score 53. LAN B stays before LAN A, so neither name nor address breaks
    // the tie, only the input order.
    EXPECT_EQ(listed_ips(adapters), (std::vector<std::string>{"192.168.2.10", "192.168.1.10", "10.9.0.1", "10.9.1.1",
                                                              "10.20.0.5", "8.8.4.100"}));
    // Two addresses on one adapter give two entries under the same name; they are not merged.
    EXPECT_EQ(adapters[2].name, "Multi");
    EXPECT_EQ(adapters[3].name, "Multi");
    EXPECT_EQ(adapters[4].score, 52);  // /16 scores 2, one less than a /24
    EXPECT_EQ(adapters[5].score, 3);   // public
}

TEST(OrderAdapters, PrivateBlocksAreRecognisedAtTheirEdges) {
    struct Case {
        const char* address;
        bool is_private;
    };
    const Case cases[] = {
        {"10.0.0.1", true},     {"11.0.0.1", false},    {"172.16.0.1", true},
        {"172.31.255.1", true}, {"172.15.0.1", false},  {"172.32.0.1", false},
        {"192.168.0.1", true},  {"192.169.0.1", false}, {"192.167.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto adapters = order_adapters({v4("Ethernet", c.address, 24)}, std::nullopt);
        ASSERT_EQ(adapters.size(), 1u);
        // With a /24 and no default route, only the 50 for a private address can vary, so the
        // score reveals how the address was classed.
        EXPECT_EQ(adapters[0].score, c.is_private ? 53 : 3);
    }
}

TEST(VirtualName, MatchesWordsAndWholeNamesByTheirBeginning) {
    struct Case {
        const char* name;
        bool is_virtual;
    };
    const Case cases[] = {
        {"vEthernet (WSL)", true},
        {"br-lan", true},  // only the whole-name test catches "br-"
        {"My VPN link", true},
        {"Tailscale", true},
        {"tap0", true},
        {"vboxnet0", true},
        {"OpenVPN Data Channel Offload", true},
        {"Ethernet (Hyper-V)", true},
        {"docker0", true},
        {"wlan_vpnclient", true},  // words split at "_"
        {"utun3", true},
        {"Bluetooth Network Connection", true},
        {"Intel\xC2\xA0VPN", true},  // split at a no-break space
        {"Intel\xE3\x80\x80"
         "vpn",
         true},  // and at an ideographic space
        {"Ethernet", false},
        {"Ethernet 2", false},
        {"Wi-Fi", false},
        {"Local Area Connection", false},
        {"eth0", false},
        {"enp3s0", false},
        {"laptop-lan", false},
        {"Intel\xC2\xA9vpn", false},  // a copyright sign is no separator
        {"", false},
        {"  ()-_ ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_virtual_name(c.name), c.is_virtual);
    }
}

TEST(VirtualName, EveryPatternMatchesInAnyLetterCase) {
    // Runs over the real pattern table, so a pattern added there is tested without a change here.
    for (const auto pattern : adapters::virtual_name_patterns) {
        SCOPED_TRACE(pattern);
        const std::string upper = ascii_upper(pattern);
        // The added digit proves that a pattern matches as a beginning, not only as the whole
        // name; "br-" is tried as "BR-9".
        EXPECT_TRUE(is_virtual_name(upper + "9"));
        if (pattern.find('-') == std::string_view::npos) {  // "br-" cannot survive the split into words
            // Here the name begins with "Adapter", so the pattern can be found only as a word
            // after the bracket.
            EXPECT_TRUE(is_virtual_name("Adapter (" + upper + "9)"));
        }
    }
}

}  // namespace
}  // namespace korvo
