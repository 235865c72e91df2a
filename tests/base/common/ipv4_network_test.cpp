/*
 * Checks how networks are formatted, masked, searched and parsed, including the prefix lengths 0
 * and 32 at the ends of the range.
 */
#include "base/common/ipv4_network.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Ipv4Network, WrittenWithTheNetworksOwnAddress) {
    EXPECT_EQ(format_network({make_ipv4(10, 77, 0, 9), 24}), "10.77.0.0/24");
    EXPECT_EQ(format_network({make_ipv4(172, 16, 5, 9), 12}), "172.16.0.0/12");
    EXPECT_EQ(format_network({make_ipv4(10, 77, 0, 9), 32}), "10.77.0.9/32");
    EXPECT_EQ(format_network({make_ipv4(10, 77, 0, 9), 0}), "0.0.0.0/0");
    // A prefix of 25 keeps the top bit of the last octet: 130 is 128 + 2, so the 2 is cleared.
    EXPECT_EQ(network_of({make_ipv4(192, 168, 1, 130), 25}), (Ipv4Network{make_ipv4(192, 168, 1, 128), 25}));
    EXPECT_TRUE(contains({make_ipv4(10, 77, 0, 1), 24}, make_ipv4(10, 77, 0, 255)));
    EXPECT_FALSE(contains({make_ipv4(10, 77, 0, 1), 24}, make_ipv4(10, 77, 1, 0)));
}

TEST(Ipv4Network, ReadsOnlyTheStrictPrefixForm) {
    EXPECT_EQ(parse_network("10.77.0.0/24"), (Ipv4Network{make_ipv4(10, 77, 0, 0), 24}));
    // Parsing keeps the address as written, even with prefix 0; clearing the host bits is left to
    // network_of and format_network.
    EXPECT_EQ(parse_network("10.77.0.9/0"), (Ipv4Network{make_ipv4(10, 77, 0, 9), 0}));
    EXPECT_EQ(parse_network("10.77.0.9/32"), (Ipv4Network{make_ipv4(10, 77, 0, 9), 32}));
    for (const char* text : {"", "10.77.0.0", "10.77.0.0/", "10.77.0.0/33", "10.77.0.0/024", "10.77.0.0/+4",
                             "10.77.0.0/-1", "10.77.0.0/24 ", " 10.77.0.0/24", "10.77.0/24", "10.77.0.0/2/4"}) {
        EXPECT_EQ(parse_network(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace korvo
