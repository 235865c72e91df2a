/*
 * Checks that from_base64 decodes padded standard text to the exact bytes and gives an error for
 * the malformed texts listed.
 */
#include "base/common/base64.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Base64, DecodesPaddedStandardBase64) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"UEsDBP/+", std::string("PK\x03\x04\xFF\xFE", 6)},
    };
    for (const auto& c : cases) {
        const Result<std::string> decoded = from_base64(c.text);
        ASSERT_TRUE(decoded.ok()) << c.text;
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
}

TEST(Base64, RefusesAnythingElse) {
    // Covers missing or excess padding, padding before the end, the URL-safe characters - and _,
    // and a trailing line break.
    for (const std::string text : {"Zg", "Zg=", "Z===", "Zg==Zm9v", "Zm-v", "Zm_v", "Zm9v\n", "Zm=v"}) {
        EXPECT_FALSE(from_base64(text).ok()) << text;
    }
}

}  // namespace
}  // namespace korvo
