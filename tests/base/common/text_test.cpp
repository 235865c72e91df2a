/*
 * Checks trimming, UTF-8 repair and IPv4 parsing by direct calls on literal input, with the
 * non-ASCII characters written as bytes; the tests share no state.
 */
#include "base/common/ipv4.hpp"
#include "base/common/text.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Trim, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim(" \t\n\v\f\r a b \r\n"), "a b");
    // U+0085 and U+00A0 take two bytes each in UTF-8 and U+1680 three, so a trim that looked at
    // single bytes would miss them.
    EXPECT_EQ(trim("\xC2\x85\xC2\xA0x\xE1\x9A\x80"), "x");
    // The literal is split before the address because a hex escape takes in every hex digit that
    // follows: \x8A would run on into 10.
    EXPECT_EQ(trim("\xE2\x80\x80\xE2\x80\x8A" "10.0.0.1" "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
              "10.0.0.1");
    EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // U+200B is not white space
    EXPECT_EQ(trim("   "), "");
}

TEST(Utf8, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(utf8_with_replacement("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_with_replacement("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");  // truncated sequence: one U+FFFD
    EXPECT_EQ(utf8_with_replacement("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(Ipv4, StrictDottedDecimalOnly) {
    // A leading zero is refused even where the value fits, as 001 and 04 show, while a lone 0
    // passes.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.1.20", true}, {"0.0.0.0", true},        {"255.255.255.255", true}, {"192.168.001.20", false},
        {" 192.168.1.20", false}, {"192.168.1", false},   {"192.168.1.256", false},  {"+1.2.3.4", false},
        {"1.2.3.4.", false},    {"1..2.3", false},        {"::1", false},            {"host", false},
        {"1.2.3.04", false},    {"1.2.3.4 ", false},      {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ipv4(c.text).has_value(), c.valid) << c.text;
    }
    EXPECT_EQ(format_ipv4(*parse_ipv4("10.0.0.7")), "10.0.0.7");
    EXPECT_EQ(*parse_ipv4("1.2.3.4"), make_ipv4(1, 2, 3, 4));
}

}  // namespace
}  // namespace korvo
