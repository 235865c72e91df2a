/*
 * Checks the typed field readers, which share one FieldReading: it holds the object, the wording
 * and the first refusal. Readers return a plain value even when they fail, so callers read several
 * fields in a row and learn the outcome at the end from finish or from the refusal itself. The
 * wording used here spells out the key, the expected type and the value found, which lets the
 * tests compare whole messages.
 */
#include "base/common/json_fields.hpp"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using nlohmann::json;

// Gives the word for the expected type that appears in the refusals compared below.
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

// The refusal of reading key from object with the reader read, or "" when it reads the key.
template <class Read>
std::string refusal_of(const json& object, Read read) {
    // A fresh reading for each call, because a refusal left from an earlier one would hide the new
    // one.
    FieldReading in{object, plain, std::nullopt};
    read(in);
    return in.refusal ? in.refusal->message : "";
}

TEST(JsonFields, ReadsEachTypeAndHandsTheWordingWhatWasWrong) {
    const json object = json::parse(R"({"t":"x","n":null,"f":true,"l":["a","b"],"bad":["a",7],"u":5,"i":-1})");
    // One reading serves all the sound reads, so the single check after them shows that none was
    // refused.
    FieldReading in{object, plain, std::nullopt};
    EXPECT_EQ(text_field(in, "t"), "x");
    EXPECT_EQ(optional_text_field(in, "n"), std::nullopt);
    // An absent key and a null both count as no value for an optional text.
    EXPECT_EQ(optional_text_field(in, "gone"), std::nullopt);
    EXPECT_EQ(optional_text_field(in, "t"), "x");
    EXPECT_TRUE(flag_field(in, "f"));
    EXPECT_EQ(text_list_field(in, "l"), (std::vector<std::string>{"a", "b"}));
    // array_field accepts mixed elements; the same list is refused below when read as a list of
    // texts.
    EXPECT_EQ(array_field(in, "bad")->size(), 2u);
    EXPECT_EQ(unsigned_field(in, "u"), 5u);
    EXPECT_EQ(in.refusal, std::nullopt);

    // Expected messages are key, type word and the dumped value, so a text found keeps its JSON
    // quotes.
    const struct {
        std::function<void(FieldReading&)> read;
        std::string refusal;
    } cases[] = {
        {[](FieldReading& r) { text_field(r, "n"); }, "n text null"},
        {[](FieldReading& r) { text_field(r, "gone"); }, "missing gone"},
        {[](FieldReading& r) { optional_text_field(r, "f"); }, "f optional true"},
        {[](FieldReading& r) { flag_field(r, "t"); }, "t flag \"x\""},
        {[](FieldReading& r) { text_list_field(r, "bad"); }, "bad texts 7"},  // the element at fault
        {[](FieldReading& r) { text_list_field(r, "t"); }, "t texts \"x\""},
        {[](FieldReading& r) { array_field(r, "u"); }, "u array 5"},
        {[](FieldReading& r) { unsigned_field(r, "i"); }, "i unsigned -1"},
        {[](FieldReading& r) { unsigned_field(r, "f"); }, "f unsigned true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_of(object, c.read), c.refusal);
    }
}

TEST(JsonFields, TheFirstRefusalIsKeptAndTheReadsAfterItGiveEmptyValues) {
    // Only "a" has the wrong type; "b" and "c" hold texts, so their empty results can come only
    // from the refusal before them.
    const json object = json::parse(R"({"a":1,"b":"x","c":"y"})");
    FieldReading in{object, plain, std::nullopt};
    EXPECT_EQ(text_field(in, "a"), "");
    EXPECT_EQ(text_field(in, "b"), "");  // sound, but read after a refusal
    EXPECT_EQ(optional_text_field(in, "c"), std::nullopt);
    EXPECT_EQ(array_field(in, "b"), nullptr);
    refuse(in, Error{"later"});
    // The later refusal did not replace the first, and finish gives that error in place of the 1.
    EXPECT_EQ(finish(in, 1).error().message, "a text 1");

    FieldReading sound{object, plain, std::nullopt};
    // The read is an argument of finish, so it has run before finish looks for a refusal.
    EXPECT_EQ(*finish(sound, text_field(sound, "b")), "x");
    // A refusal added by the caller after sound reads makes finish fail just the same.
    refuse(sound, Error{"means nothing"});
    EXPECT_EQ(finish(sound, 1).error().message, "means nothing");
}

TEST(JsonFields, SignedValuesBuiltInCodeAndValuesThatAreNoObject) {
    // A value built in code holds a non-negative integer as signed; it is still unsigned.
    const json built{{"u", std::int64_t{3}}};
    FieldReading in{built, plain, std::nullopt};
    EXPECT_EQ(unsigned_field(in, "u"), 3u);
    EXPECT_EQ(in.refusal, std::nullopt);
    // A number alone is not enough: a fraction is refused as a wrong type, not rounded.
    EXPECT_EQ(refusal_of(json{{"u", 1.5}}, [](FieldReading& r) { unsigned_field(r, "u"); }), "u unsigned 1.5");
    // In a value that is no object every key is absent.
    EXPECT_EQ(refusal_of(json::array(), [](FieldReading& r) { text_field(r, "t"); }), "missing t");
    // An absent optional key is no refusal, hence the empty message even though the value is a
    // text.
    EXPECT_EQ(refusal_of(json("text"), [](FieldReading& r) { optional_text_field(r, "t"); }), "");
}

}  // namespace
}  // namespace korvo
