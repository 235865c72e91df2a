/*
 * Decodes UTF-8 one code point at a time and sorts each into span tables, to measure terminal
 * columns and to escape control characters. display_width and terminal_safe share the same loop:
 * next_code_point reports a length of at least one byte and the loop drops that many, so it ends
 * on malformed input too. pad_to_width builds on display_width. The decoder must not be given
 * empty text, which both loops ensure.
 */
#include "cli/display_width.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace korvo::cli {
namespace {

// Both ends are included, so a single code point is written with first equal to last.
struct Span {
    char32_t first;
    char32_t last;
};

// Combining marks and zero-width characters: no column of their own.
constexpr Span zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian Wide and Fullwidth blocks, and the emoji shown two columns wide.
constexpr Span wide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2E80, 0x303E},
    {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// What a terminal acts on: C0 and DEL, C1, and the controls of bidirectional text.
constexpr Span controls[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069},
};

// The binary search needs each table sorted by first and free of overlaps; a new entry put out of
// order could make lookups miss.
template <std::size_t N>
bool within(const Span (&spans)[N], char32_t c) {
    // Finds the first span starting beyond c, so only the one before it can hold c. In controls,
    // U+200F lands on 202A, and the span before, 200E to 200F, contains it; U+2010 gets the same
    // span but exceeds its last.
    const auto after = std::upper_bound(std::begin(spans), std::end(spans), c,
                                        [](char32_t value, const Span& span) { return value < span.first; });
    return after != std::begin(spans) && c <= std::prev(after)->last;
}

// The code point at the start of text and its length in bytes; length 1 and U+FFFD for a byte
// that begins no valid sequence.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Also covers a sequence cut off by the end of the text. Reporting one byte lets the caller
    // resume at the very next one.
    if (length == 0 || length > text.size()) {
        return {U'\uFFFD', 1};
    }
    // The shift leaves the lead byte's payload bits: for CE B2, 0x7F >> 2 is 0x1F, giving 0x0E,
    // and the loop then makes 0x380 | 0x32 = U+03B2.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {U'\uFFFD', 1};
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return {c, length};
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    while (!text.empty()) {
        const auto [c, length] = next_code_point(text);
        text.remove_prefix(length);
        // Zero width is tested first because U+302A and U+3099, among others, also lie inside wide
        // spans.
        width += within(zero_width, c) ? 0 : within(wide, c) ? 2 : 1;
    }
    return width;
}

std::string terminal_safe(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    const auto hex_digits = [&](std::uint32_t value, int digits) {
        std::string out;
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            out += hex[(value >> shift) & 0xF];
        }
        return out;
    };
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [c, length] = next_code_point(text);
        // A U+FFFD really present in the text is three bytes long, so the length tells it from a
        // decoding failure.
        const bool invalid = c == U'\uFFFD' && length == 1;
        if (invalid) {
            out += "\\x" + hex_digits(static_cast<std::uint8_t>(text[0]), 2);
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else if (within(controls, c)) {
            out += c < 0x80 ? "\\x" + hex_digits(c, 2) : "\\u" + hex_digits(c, 4);
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string pad_to_width(std::string_view text, std::size_t width) {
    // The sizes are unsigned, so the comparison keeps the subtraction from wrapping; text already
    // wider is returned whole, not cut.
    const std::size_t used = display_width(text);
    return std::string(text) + std::string(width > used ? width - used : 0, ' ');
}

}  // namespace korvo::cli
