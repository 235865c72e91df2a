#include "base/common/repeated_keys.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(RepeatedKeys, FindsTheFirstKeyGivenTwiceWithinOneObjectAndWhereItIs) {
    const struct {
        const char* text;
        std::optional<std::size_t> depth;
        std::optional<KeyPath> repeated;
    } cases[] = {
        {R"({"a":1,"b":2})", std::nullopt, std::nullopt},
        {R"({"a":1,"a":2})", std::nullopt, KeyPath{"a"}},
        {R"({"a":{"b":1},"c":{"b":2}})", std::nullopt, std::nullopt},  // one key in sibling objects
        {R"({"list":[{"k":1},{"k":1,"x":{"y":0,"y":0}}]})", std::nullopt, KeyPath{"list", "x", "y"}},
        {R"([{"k":1,"k":2},{"j":1,"j":2}])", std::nullopt, KeyPath{"k"}},  // the first only
        {R"({"":{"a":1,"a":2}})", std::nullopt, KeyPath{"", "a"}},         // an empty key is a key too
        // At one depth: repeats deeper or shallower are passed over, and do not hide a later one.
        {R"([{"extra":{"a":1,"a":2},"key":"k"}])", 1, std::nullopt},
        {R"([{"extra":{"a":1,"a":2}},{"key":"k","key":"k"}])", 1, KeyPath{"key"}},
        {R"({"key":1,"key":2,"o":{"a":1,"a":2}})", 1, KeyPath{"o", "a"}},
        {R"({"a":1,"a":2})", 1, std::nullopt},
        {R"("text")", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_repeated_key(c.text, c.depth), c.repeated) << c.text;
    }
}

TEST(RepeatedKeys, ParsesAsTheJsonReaderDoesAndNotesTheRepeat) {
    std::optional<KeyPath> repeated;
    const auto value = parse_json_noting_repeats(R"({"a":1,"a":2})", repeated);
    EXPECT_EQ(value, nlohmann::json::parse(R"({"a":2})"));  // the reader keeps the last value
    EXPECT_EQ(repeated, KeyPath{"a"});

    EXPECT_TRUE(parse_json_noting_repeats(R"({"a":1} x)", repeated).is_discarded());
    EXPECT_TRUE(parse_json_noting_repeats("", repeated).is_discarded());
    EXPECT_FALSE(parse_json_noting_repeats(R"({"a":[1,{"b":null}]})", repeated).is_discarded());
    EXPECT_EQ(repeated, std::nullopt);
}

}  // namespace
}  // namespace korvo
