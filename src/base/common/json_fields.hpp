#pragma once
// Typed reading of the members of a JSON object into a record, by the same rules wherever JSON
// comes in: a required key must be there, an optional one may be absent or null, and a value of
// another type is refused. The refusal's words are the caller's, since a command's arguments and a
// Device each answer in their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"

namespace korvo {

// What a reader expected, for the wording of its refusal.
enum class FieldType { Text, OptionalText, Flag, TextList, Array, Unsigned };

struct FieldWording {
    // The sentence for a required key that is absent.
    std::function<std::string(std::string_view key)> missing;
    // The sentence for a value of the wrong type; found is the value refused (in a list of texts,
    // the element that is no text).
    std::function<std::string(std::string_view key, FieldType expected, const nlohmann::json& found)> wrong_type;
};

// One object being read. The first refusal is kept and the reads after it do nothing but give
// empty values, so a record is read field by field in its order and checked once, by finish.
struct FieldReading {
    const nlohmann::json& object;  // any value: in one that is no object every key is absent
    const FieldWording& wording;
    std::optional<Error> refusal;
};

std::string text_field(FieldReading& in, std::string_view key);

// A string, or nullopt for an absent key or null.
std::optional<std::string> optional_text_field(FieldReading& in, std::string_view key);

bool flag_field(FieldReading& in, std::string_view key);

// A boolean, or fallback for an absent key or null.
bool optional_flag_field(FieldReading& in, std::string_view key, bool fallback);

// An array of strings.
std::vector<std::string> text_list_field(FieldReading& in, std::string_view key);

// An array of any values, for the caller to read element by element; points into the object, null
// once refused.
const nlohmann::json* array_field(FieldReading& in, std::string_view key);

// A non-negative integer.
std::uint64_t unsigned_field(FieldReading& in, std::string_view key);

// A refusal of the caller's own (a value of the right type that means nothing), kept unless one
// came before.
void refuse(FieldReading& in, Error refusal);

// The record read, or the first refusal.
template <class T>
Result<T> finish(FieldReading& in, T record) {
    if (in.refusal) {
        return std::move(*in.refusal);
    }
    return record;
}

}  // namespace korvo
