#pragma once
// The model of a unit, shared by identification, the device table and the export.

#include <optional>
#include <string_view>

namespace korvo {

enum class Product { Orb, Spire, Unknown };

constexpr std::string_view product_text(Product product) {
    switch (product) {
    case Product::Orb: return "ORB";
    case Product::Spire: return "Spire";
    case Product::Unknown: break;
    }
    return "Unknown";
}

// Exact match on "ORB", "Spire" or "Unknown".
constexpr std::optional<Product> parse_product(std::string_view text) {
    if (text == "ORB") {
        return Product::Orb;
    }
    if (text == "Spire") {
        return Product::Spire;
    }
    if (text == "Unknown") {
        return Product::Unknown;
    }
    return std::nullopt;
}

}  // namespace korvo
