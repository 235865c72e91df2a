#pragma once
// An optional value in JSON: the value itself, or null when there is none. Included only where
// JSON is written.

#include <optional>

#include <nlohmann/json.hpp>

namespace nlohmann {

template <class T>
struct adl_serializer<std::optional<T>> {
    template <class Json>
    static void to_json(Json& out, const std::optional<T>& value) {
        if (value) {
            out = *value;
        } else {
            out = nullptr;
        }
    }
};

}  // namespace nlohmann
