/*
 * Text helpers that work on UTF-8 bytes without decoding them to code points. Validation and
 * repair share one function that measures the sequence at the front of the text, and both walk
 * forward by the length it reports. Trimming uses a similar test for white space at the front,
 * which it also applies to short tails to find white space at the end. Case helpers change ASCII
 * letters only.
 */
#include "base/common/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvo {
namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0 when it is invalid. When invalid,
// *maximal gets the length of the maximal valid prefix of a sequence (at least 1), which is what
// one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view bytes, std::size_t* maximal) {
    // Reads the first byte unchecked, so bytes must not be empty; both callers loop only while
    // some remain.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = at(0);
    *maximal = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Some leads narrow the range of the second byte alone. After E0 and F0 the raised low
        // bound shuts out overlong forms, after ED the lowered high bound shuts out surrogates,
        // and after F4 it shuts out values above U+10FFFF.
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    // *maximal grows with each accepted byte, so E2 82 41 fails at the third byte with *maximal at
    // 2: one replacement covers E2 82 and the 41 is read again as 'A'.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return 0;
        }
        const std::uint8_t byte = at(i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (byte < lo || byte > hi) {
            return 0;
        }
        *maximal = i + 1;
    }
    return length;
}

}  // namespace

std::size_t white_space_at(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Positions past the end read as 0, which matches none of the bytes tested below, so a cut-off
    // sequence is not taken for white space.
    const auto b = [&](std::size_t i) { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0; };
    const std::uint8_t c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        return 1;
    }
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) {  // U+0085, U+00A0
        return 2;
    }
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) {  // U+1680
        return 3;
    }
    if (c == 0xE2 && b(1) == 0x80) {
        const std::uint8_t d = b(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) {  // U+2000-200A, 2028, 2029, 202F
            return 3;
        }
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) {  // U+205F
        return 3;
    }
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) {  // U+3000
        return 3;
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    while (const std::size_t n = white_space_at(text)) {
        text.remove_prefix(n);
    }
    // Every white-space character is 1 to 3 bytes long; test the possible endings.
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            // The match must fill the whole tail. In "b a" the two-byte tail " a" starts with
            // white space of length 1, not 2, so nothing is cut.
            if (white_space_at(text.substr(text.size() - n)) == n) {
                text.remove_suffix(n);
                changed = true;
                break;
            }
        }
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte characters lie outside 'A' to 'Z', so they pass through unchanged and
    // the length stays the same.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

std::size_t utf8_characters(std::string_view text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), one for each character of valid
    // UTF-8: C3 A9 counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t maximal = 0;
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes, &maximal);
        if (n == 0) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t maximal = 0;
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes, &maximal);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // maximal is at least 1 even for a stray byte, so the loop always moves forward.
            bytes.remove_prefix(maximal);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Tests the index rather than whether text is empty, so an empty first part still gets its
        // separator: "" and "a" joined by "," give ",a".
        if (i > 0) {
            text += separator;
        }
        text += parts[i];
    }
    return text;
}

}  // namespace korvo
