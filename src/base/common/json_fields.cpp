/*
 * Reads members of a JSON object one at a time, with the first refusal stored in the shared
 * FieldReading. Required members go through one lookup helper that checks presence and type; the
 * optional readers do their own lookup because absence and null are no failure there. Once a
 * refusal is set, later reads return an empty value or the fallback without looking at the object.
 */
#include "base/common/json_fields.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// The member if no refusal came before, it is there and has the type is_type tests; else null,
// with the refusal kept.
template <class IsType>
const json* typed(FieldReading& in, std::string_view key, FieldType expected, IsType is_type) {
    // Leaving here keeps the first refusal from being overwritten by a later field's.
    if (in.refusal) {
        return nullptr;
    }
    const auto found = in.object.find(key);  // end() when the value is no object
    if (found == in.object.end()) {
        in.refusal = Error{in.wording.missing(key)};
        return nullptr;
    }
    if (!is_type(*found)) {
        in.refusal = Error{in.wording.wrong_type(key, expected, *found)};
        return nullptr;
    }
    // Points into the object being read, so it holds only while that object lives unchanged.
    return &*found;
}

}  // namespace

std::string text_field(FieldReading& in, std::string_view key) {
    const json* value = typed(in, key, FieldType::Text, [](const json& v) { return v.is_string(); });
    return value == nullptr ? std::string() : value->get<std::string>();
}

std::optional<std::string> optional_text_field(FieldReading& in, std::string_view key) {
    if (in.refusal) {
        return std::nullopt;
    }
    const auto found = in.object.find(key);
    // An explicit null has to be tested before the type check below, which would otherwise refuse
    // it.
    if (found == in.object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        in.refusal = Error{in.wording.wrong_type(key, FieldType::OptionalText, *found)};
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool flag_field(FieldReading& in, std::string_view key) {
    const json* value = typed(in, key, FieldType::Flag, [](const json& v) { return v.is_boolean(); });
    return value != nullptr && value->get<bool>();
}

bool optional_flag_field(FieldReading& in, std::string_view key, bool fallback) {
    if (in.refusal) {
        return fallback;
    }
    const auto found = in.object.find(key);
    if (found == in.object.end() || found->is_null()) {
        return fallback;
    }
    if (!found->is_boolean()) {
        // FieldType has no optional flag, so the wording is given the same type as for a required
        // one.
        in.refusal = Error{in.wording.wrong_type(key, FieldType::Flag, *found)};
        return fallback;
    }
    return found->get<bool>();
}

std::vector<std::string> text_list_field(FieldReading& in, std::string_view key) {
    const json* value = typed(in, key, FieldType::TextList, [](const json& v) { return v.is_array(); });
    if (value == nullptr) {
        return {};
    }
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const json& item : *value) {
        if (!item.is_string()) {
            // One bad element drops the whole list, including texts already read; the element, not
            // the array, goes to the wording.
            in.refusal = Error{in.wording.wrong_type(key, FieldType::TextList, item)};
            return {};
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

const json* array_field(FieldReading& in, std::string_view key) {
    return typed(in, key, FieldType::Array, [](const json& v) { return v.is_array(); });
}

std::uint64_t unsigned_field(FieldReading& in, std::string_view key) {
    // Parsed text gives non-negative integers the unsigned type; a value built in code may be signed.
    const json* value = typed(in, key, FieldType::Unsigned, [](const json& v) {
        // The unsigned test comes first because a number above the signed 64-bit range would turn
        // negative in get<std::int64_t>() and be refused.
        return v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0);
    });
    return value == nullptr ? 0 : value->get<std::uint64_t>();
}

void refuse(FieldReading& in, Error refusal) {
    if (!in.refusal) {
        in.refusal = std::move(refusal);
    }
}

}  // namespace korvo
