/*
 * Decodes padded base64 by turning each group of four characters into 24 bits through a reverse
 * lookup table, then writing one to three bytes from them. A bad length or character anywhere
 * refuses the whole text, so no partial result is returned.
 */
#include "base/common/base64.hpp"

#include <array>
#include <cstdint>

namespace korvo {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_base64 = 0xFF;
constexpr std::size_t group = 4;

// The alphabet inverted at compile time. '=' keeps the not_base64 mark, so one that is not counted
// as padding is refused like a foreign character.
constexpr std::array<std::uint8_t, 256> values = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(not_base64);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

}  // namespace

Result<std::string> from_base64(std::string_view text) {
    const Error refusal{"not base64 text"};
    if (text.size() % group != 0) {
        return refusal;
    }
    std::string bytes;
    bytes.reserve(text.size() / group * 3);
    for (std::size_t at = 0; at < text.size(); at += group) {
        const bool last = at + group == text.size();
        // Only the last group can have padding: "TWE=" gives 1, "TQ==" gives 2. For "TQ=A" it
        // stays 0 and the '=' fails the lookup.
        const std::size_t padding = !last ? 0 : text[at + 3] != '=' ? 0 : text[at + 2] != '=' ? 1 : 2;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < group; ++i) {
            const std::uint8_t value = i < group - padding ? values[static_cast<unsigned char>(text[at + i])] : 0;
            if (value == not_base64) {
                return refusal;
            }
            bits = (bits << 6) | value;
        }
        bytes += static_cast<char>((bits >> 16) & 0xFF);
        if (padding < 2) {
            bytes += static_cast<char>((bits >> 8) & 0xFF);
        }
        if (padding < 1) {
            bytes += static_cast<char>(bits & 0xFF);
        }
    }
    return bytes;
}

}  // namespace korvo
