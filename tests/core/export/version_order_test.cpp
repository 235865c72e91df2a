#include "core/export/version_order.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

int sign(int order) {
    return (order > 0) - (order < 0);
}

TEST(CompareVersions, PartByPartAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"2.9", "2.10", -1},
        {"3.9.2", "3.10.0", -1},
        {"3.1", "3.1.0", 0},  // a missing part counts as 0
        {"3.1", "3.1.4", -1},
        {"0012", "12", 0},
        {" 2.10 ", "2.10", 0},
        {"3.1.0-\xCE\xB2"
         "2",
         "3.1.0", -1},  // a pre-release before its release
        {"3.1.0-a", "3.1.0-b", -1},
        {"99999999999999999999999", "100000000000000000000000", -1},  // beyond any integer type
        {"beta", "0.1", -1},                                          // no number before every number
        {"-1.2", "0.0", -1},
        {"", "0", -1},  // as a part with no number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compare_versions(c.a, c.b)), c.order) << c.a << " : " << c.b;
        EXPECT_EQ(sign(compare_versions(c.b, c.a)), -c.order) << c.b << " : " << c.a;
    }
}

TEST(VersionLess, TellsApartTextsOfTheSameVersion) {
    const VersionLess less;
    EXPECT_TRUE(less("2.9", "2.10"));
    EXPECT_TRUE(less("0012", "12"));  // same version: by bytes, so neither is lost in a sorted set
    EXPECT_FALSE(less("12", "0012"));
    EXPECT_FALSE(less("2.10", "2.10"));
}

}  // namespace
}  // namespace korvo
