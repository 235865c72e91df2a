/*
 * These tests pin which reply bodies parse_mac_answer takes as a MAC address with an optional
 * interface name in parentheses, and which it refuses. The accepted spellings must all yield one
 * and the same address, so separators and letter case cannot leak into the result; a refused body
 * yields an empty optional.
 */
#include <gtest/gtest.h>

#include "core/probe/mac_answer.hpp"

namespace korvo {
namespace {

constexpr const char* mac = "00:1A:2B:3C:4D:5E";

TEST(ParseMacAnswer, AcceptsEverySpellingOfTheAddress) {
    const struct {
        const char* body;
        // Empty when the body has no parentheses; empty parentheses are refused instead of being
        // read as no name.
        std::optional<std::string> interface;
    } cases[] = {
        {"00:1a:2b:3c:4d:5e", std::nullopt},
        {"00-1A-2B-3C-4D-5E", std::nullopt},
        {"001a.2b3c.4d5e", std::nullopt},
        {"001A2B3C4D5E", std::nullopt},
        {"0:01a2b3c4d5e", std::nullopt},
        {"  00:1a:2b:3c:4d:5e  ", std::nullopt},
        {"00:1A:2B:3C:4D:5E\n", std::nullopt},
        {"\xC2\xA0"
         "001A2B3C4D5E\xE2\x80\xA8",
         std::nullopt},                         // Unicode white space around it
        {"::00--1A..2B3C4D5E:", std::nullopt},  // separators anywhere, any number
        {"00:1a:2b:3c:4d:5e (eth0)", "eth0"},
        {"00:1a:2b:3c:4d:5e ( wlan0 )\r\n", "wlan0"},
        {"00:1a:2b:3c:4d:5e\t \t(br-lan.2_x@y)", "br-lan.2_x@y"},
        {"00:1a:2b:3c:4d:5e (abcdefghijklmnop)", "abcdefghijklmnop"},  // 16 characters
    };
    for (const auto& c : cases) {
        // parse_mac is dereferenced unchecked, so the constant above has to stay a valid address.
        EXPECT_EQ(parse_mac_answer(c.body), (MacAnswer{*parse_mac(mac), c.interface})) << c.body;
    }
}

// Beyond malformed text, the all-zero and the broadcast address are refused although they have
// twelve proper digits. The name limit is tested from both sides: 16 characters pass above, 17
// fail here.
TEST(ParseMacAnswer, RejectsAnythingElse) {
    const char* bodies[] = {
        "",
        " \r\n ",
        "00:00:00:00:00:00",
        "ff:ff:ff:ff:ff:ff",
        "FF-FF-FF-FF-FF-FF",
        "00:1a:2b:3c:4d:5",     // eleven digits
        "00:1a:2b:3c:4d:5e:f",  // thirteen digits
        "00:1a:2b:3c:4d:5g",
        "00_1a_2b_3c_4d_5e",
        "00:1a:2b:3c:4d:5e eth0",  // interface without parentheses
        "00:1a:2b:3c:4d:5e ()",
        "00:1a:2b:3c:4d:5e (   )",
        "00:1a:2b:3c:4d:5e (abcdefghijklmnopq)",  // 17 characters
        "00:1a:2b:3c:4d:5e (eth/0)",
        "00:1a:2b:3c:4d:5e (eth 0)",
        "00:1a:2b:3c:4d:5e (eth0",
        "00:1a:2b:3c:4d:5e (eth0) extra",
        "00:1a:2b:3c:4d:5e (",
        "MAC 00:1a:2b:3c:4d:5e",
        "\xEF\xBC\x90"
        "01a2b3c4d5e",  // a full-width digit is not a hexadecimal digit
    };
    for (const char* body : bodies) {
        EXPECT_EQ(parse_mac_answer(body), std::nullopt) << body;
    }
}

}  // namespace
}  // namespace korvo
