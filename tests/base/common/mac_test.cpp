/*
 * Checks that format_mac and parse_mac agree on one address, with lower case accepted, and that
 * malformed texts give nothing.
 */
#include "base/common/mac.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Mac, NormalFormIsUpperCasePairsJoinedByColons) {
    const Mac mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}};
    EXPECT_EQ(format_mac(mac), "00:1A:2B:3C:4D:FE");
    EXPECT_EQ(parse_mac("00:1a:2b:3c:4d:fe"), mac);
    EXPECT_EQ(parse_mac(format_mac(mac)), mac);
}

TEST(Mac, RefusesAnythingButTwelveDigitsAndSeparators) {
    // Includes five and seven pairs, a letter beyond F, spaces as separators, a plus sign in a
    // digit's place and thirteen digits.
    for (const char* text : {"", ":", "00:1A:2B:3C:4D", "00:1A:2B:3C:4D:5E:6F", "00:1A:2B:3C:4D:5G",
                             "00 1A 2B 3C 4D 5E", "+01A2B3C4D5E", "001A2B3C4D5E0"}) {
        EXPECT_EQ(parse_mac(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace korvo
