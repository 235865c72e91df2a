#include "base/common/json_fields.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using nlohmann::json;

std::string name(FieldType type) {
    switch (type) {
        case FieldType::Text: return "text";
        case FieldType::OptionalText: return "optional";
        case FieldType::Flag: return "flag";
        case FieldType::TextList: return "texts";
        case FieldType::Array: return "array";
        case FieldType::Unsigned: return "unsigned";
    }
    return "";
}

// Words every refusal by what the readers hand over, so a test sees exactly that.
const FieldWording plain{
    .missing = [](std::string_view key) { return "missing " + std::string(key); },
    .wrong_type = [](std::string_view key, FieldType expected,
                     const json& found) { return std::string(key) + " " + name(expected) + " " + found.dump(); },
};

TEST(JsonFields, ReadsEachTypeAndHandsTheWordingWhatWasWrong) {
    const json object = json::parse(R"({"t":"x","n":null,"f":true,"l":["a","b"],"bad":["a",7],"u":5,"i":-1})");
    EXPECT_EQ(*text_field(object, "t", plain), "x");
    EXPECT_EQ(text_field(object, "n", plain).error(), "n text null");
    EXPECT_EQ(text_field(object, "gone", plain).error(), "missing gone");
    EXPECT_EQ(*optional_text_field(object, "n", plain), std::nullopt);
    EXPECT_EQ(*optional_text_field(object, "gone", plain), std::nullopt);
    EXPECT_EQ(optional_text_field(object, "f", plain).error(), "f optional true");
    EXPECT_TRUE(*flag_field(object, "f", plain));
    EXPECT_EQ(flag_field(object, "t", plain).error(), "t flag \"x\"");
    EXPECT_EQ(*text_list_field(object, "l", plain), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(text_list_field(object, "bad", plain).error(), "bad texts 7");  // the element at fault
    EXPECT_EQ(text_list_field(object, "t", plain).error(), "t texts \"x\"");
    EXPECT_EQ((*array_field(object, "bad", plain))->size(), 2u);
    EXPECT_EQ(array_field(object, "u", plain).error(), "u array 5");
    EXPECT_EQ(*unsigned_field(object, "u", plain), 5u);
    EXPECT_EQ(unsigned_field(object, "i", plain).error(), "i unsigned -1");
    EXPECT_EQ(unsigned_field(object, "f", plain).error(), "f unsigned true");
}

TEST(JsonFields, SignedValuesBuiltInCodeAndValuesThatAreNoObject) {
    // A value built in code holds a non-negative integer as signed; it is still unsigned.
    EXPECT_EQ(*unsigned_field(json{{"u", std::int64_t{3}}}, "u", plain), 3u);
    EXPECT_EQ(unsigned_field(json{{"u", 1.5}}, "u", plain).error(), "u unsigned 1.5");
    // In a value that is no object every key is absent.
    EXPECT_EQ(text_field(json::array(), "t", plain).error(), "missing t");
    EXPECT_EQ(*optional_text_field(json("text"), "t", plain), std::nullopt);
}

}  // namespace
}  // namespace korvo
