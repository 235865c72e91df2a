#include "base/common/json_fields.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// The member, or the refusal of its absence.
Result<const json*> required(const json& object, std::string_view key, const FieldWording& wording) {
    const auto found = object.find(key);  // end() when object is no object
    if (found == object.end()) {
        return Error{wording.missing(key)};
    }
    return &*found;
}

// The member if it has the type is_type tests, else the refusal.
template <class IsType>
Result<const json*> typed(const json& object, std::string_view key, FieldType expected, const FieldWording& wording,
                          IsType is_type) {
    auto value = required(object, key, wording);
    if (value && !is_type(**value)) {
        return Error{wording.wrong_type(key, expected, **value)};
    }
    return value;
}

}  // namespace

Result<std::string> text_field(const json& object, std::string_view key, const FieldWording& wording) {
    auto value = typed(object, key, FieldType::Text, wording, [](const json& v) { return v.is_string(); });
    if (!value) {
        return Error{value.error()};
    }
    return (*value)->get<std::string>();
}

Result<std::optional<std::string>> optional_text_field(const json& object, std::string_view key,
                                                       const FieldWording& wording) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return Error{wording.wrong_type(key, FieldType::OptionalText, *found)};
    }
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> flag_field(const json& object, std::string_view key, const FieldWording& wording) {
    auto value = typed(object, key, FieldType::Flag, wording, [](const json& v) { return v.is_boolean(); });
    if (!value) {
        return Error{value.error()};
    }
    return (*value)->get<bool>();
}

Result<std::vector<std::string>> text_list_field(const json& object, std::string_view key,
                                                 const FieldWording& wording) {
    auto value = typed(object, key, FieldType::TextList, wording, [](const json& v) { return v.is_array(); });
    if (!value) {
        return Error{value.error()};
    }
    std::vector<std::string> texts;
    texts.reserve((*value)->size());
    for (const json& item : **value) {
        if (!item.is_string()) {
            return Error{wording.wrong_type(key, FieldType::TextList, item)};
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<const json*> array_field(const json& object, std::string_view key, const FieldWording& wording) {
    return typed(object, key, FieldType::Array, wording, [](const json& v) { return v.is_array(); });
}

Result<std::uint64_t> unsigned_field(const json& object, std::string_view key, const FieldWording& wording) {
    // Parsed text gives non-negative integers the unsigned type; a value built in code may be signed.
    auto value = typed(object, key, FieldType::Unsigned, wording, [](const json& v) {
        return v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0);
    });
    if (!value) {
        return Error{value.error()};
    }
    return (*value)->get<std::uint64_t>();
}

}  // namespace korvo
