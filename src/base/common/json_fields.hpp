#pragma once
// Typed reading of one member of a JSON object, by the same rules wherever JSON comes in: a
// required key must be there, an optional one may be absent or null, and a value of another type
// is refused. The refusal's words are the caller's, since a command's arguments and a Device each
// answer in their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// In each reader, object may be any JSON value: in a value that is no object every key is absent.

Result<std::string> text_field(const nlohmann::json& object, std::string_view key, const FieldWording& wording);

// A string, or nullopt for an absent key or null.
Result<std::optional<std::string>> optional_text_field(const nlohmann::json& object, std::string_view key,
                                                       const FieldWording& wording);

Result<bool> flag_field(const nlohmann::json& object, std::string_view key, const FieldWording& wording);

// An array of strings.
Result<std::vector<std::string>> text_list_field(const nlohmann::json& object, std::string_view key,
                                                 const FieldWording& wording);

// An array of any values, read element by element by the caller; points into object.
Result<const nlohmann::json*> array_field(const nlohmann::json& object, std::string_view key,
                                          const FieldWording& wording);

// A non-negative integer.
Result<std::uint64_t> unsigned_field(const nlohmann::json& object, std::string_view key, const FieldWording& wording);

}  // namespace korvo
