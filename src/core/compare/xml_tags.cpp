/*
 * Cuts XML text into tags without copying it: each call moves the cursor past one tag, whose name
 * and attributes are views into the caller's text, which must outlive them. Attributes stay as
 * written until one is asked for by name; its value alone is then unescaped into a new string.
 * Text between tags is handed over escaped too, so it needs xml_unescaped before use.
 */
#include "core/compare/xml_tags.hpp"

#include <charconv>
#include <cstdint>

namespace korvo {

namespace {

constexpr std::string_view space = " \t\r\n";
constexpr char32_t max_code_point = 0x10FFFF;
constexpr char32_t first_surrogate = 0xD800;
constexpr char32_t last_surrogate = 0xDFFF;

Error malformed(std::string_view reason) {
    return Error{"the workbook's XML is malformed: " + std::string(reason)};
}

// Takes what stands between "&#" and ";": decimal digits, or hexadecimal ones after a lowercase x,
// so "65" and "x41" both give A. Gives nothing for missing digits, trailing characters, a value
// too big for 32 bits, zero, a surrogate or anything above the last code point.
std::optional<char32_t> character_reference(std::string_view digits) {
    int base = 10;
    if (digits.starts_with('x')) {
        base = 16;
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value == 0 ||
        value > max_code_point || (value >= first_surrogate && value <= last_surrogate)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// Passes over "<?...?>", "<!--...-->"; refuses a document type, which could declare entities.
Result<bool> skipped_markup(XmlCursor& in) {
    const std::string_view rest = in.text.substr(in.at);
    std::string_view close;
    if (rest.starts_with("<?")) {
        close = "?>";
    } else if (rest.starts_with("<!--")) {
        close = "-->";
    } else if (rest.starts_with("<!")) {
        return malformed("a document type or a CDATA section, which a workbook part does not hold.");
    } else {
        return false;
    }
    // The search starts behind the first two characters, so the question mark of "<?" cannot count
    // as part of the close as well: "<?>" is still open.
    const std::size_t end = rest.find(close, 2);
    if (end == std::string_view::npos) {
        return malformed("a declaration or comment is not closed.");
    }
    in.at += end + close.size();
    return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example U+20AC gives E2 82 AC: the top 4 bits go into the first byte and 6 more into
        // each of the next two.
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

Result<std::optional<XmlTag>> next_xml_tag(XmlCursor& in, std::string_view* text_before) {
    for (;;) {
        const std::size_t open = in.text.find('<', in.at);
        if (open == std::string_view::npos) {
            if (text_before != nullptr) {
                *text_before = in.text.substr(in.at);
            }
            in.at = in.text.size();
            return std::optional<XmlTag>{};
        }
        const std::size_t text_from = in.at;
        // skipped_markup looks at the cursor, so it has to stand on the "<" first.
        in.at = open;
        Result<bool> skipped = skipped_markup(in);
        if (!skipped) {
            return pass_up(skipped);
        }
        if (*skipped) {
            continue;
        }
        const std::size_t close = in.text.find('>', open);
        if (close == std::string_view::npos) {
            return malformed("a tag is not closed.");
        }
        if (text_before != nullptr) {
            *text_before = in.text.substr(text_from, open - text_from);
        }
        std::string_view inside = in.text.substr(open + 1, close - open - 1);
        in.at = close + 1;
        XmlTag tag;
        // The slash has to go before the name is cut, or "<row/>" would be named "row/". From
        // "<x:c r="B2"/>" come the name "c", the attributes with their leading space, and empty
        // set.
        if (inside.starts_with('/')) {
            tag.closing = true;
            inside.remove_prefix(1);
        } else if (inside.ends_with('/')) {
            tag.empty = true;
            inside.remove_suffix(1);
        }
        const std::size_t name_end = std::min(inside.find_first_of(space), inside.size());
        tag.name = inside.substr(0, name_end);
        tag.attributes = inside.substr(name_end);
        if (const std::size_t colon = tag.name.find(':'); colon != std::string_view::npos) {
            tag.name.remove_prefix(colon + 1);
        }
        if (tag.name.empty()) {
            return malformed("a tag has no name.");
        }
        return std::optional<XmlTag>{tag};
    }
}

Result<std::optional<std::string>> xml_attribute(const XmlTag& tag, std::string_view name) {
    std::string_view rest = tag.attributes;
    for (;;) {
        const std::size_t start = rest.find_first_not_of(space);
        if (start == std::string_view::npos) {
            // Differs from an attribute that is present with an empty value, which gives an empty
            // string.
            return std::optional<std::string>{};
        }
        rest.remove_prefix(start);
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos || equals + 1 >= rest.size() ||
            (rest[equals + 1] != '"' && rest[equals + 1] != '\'')) {
            return malformed("an attribute has no quoted value.");
        }
        // A space may stand before the equals sign but not after it, where the quote is expected
        // at once.
        const std::string_view written = rest.substr(0, std::min(rest.find_first_of(space), equals));
        // The value ends at the kind of quote that opened it, so the other kind may stand inside.
        // In r:id="rId1" the equals sign is at 4 and the closing quote at 10, which leaves the 4
        // characters from 6.
        const std::size_t value_end = rest.find(rest[equals + 1], equals + 2);
        if (value_end == std::string_view::npos) {
            return malformed("an attribute's value is not closed.");
        }
        if (written == name) {
            Result<std::string> value = xml_unescaped(rest.substr(equals + 2, value_end - equals - 2));
            if (!value) {
                return pass_up(value);
            }
            return std::optional<std::string>{std::move(*value)};
        }
        rest.remove_prefix(value_end + 1);
    }
}

// Goes through the text once and does not reread what it has written, so "&amp;lt;" gives "&lt;"
// and not "<".
Result<std::string> xml_unescaped(std::string_view text) {
    std::string out;
    // A reference is longer than the UTF-8 it stands for, so the result fits in this.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t amp = text.find('&', at);
        out += text.substr(at, amp == std::string_view::npos ? text.size() - at : amp - at);
        if (amp == std::string_view::npos) {
            break;
        }
        const std::size_t semicolon = text.find(';', amp);
        if (semicolon == std::string_view::npos) {
            return malformed("an \"&\" starts no entity.");
        }
        const std::string_view entity = text.substr(amp + 1, semicolon - amp - 1);
        if (entity == "amp") {
            out += '&';
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (const auto c = entity.starts_with('#') ? character_reference(entity.substr(1)) : std::nullopt) {
            append_utf8(out, *c);
        } else {
            // Cut to 16 characters, because the next semicolon may be far along in the text.
            return malformed("the entity \"&" + std::string(entity.substr(0, 16)) + ";\" is not XML's.");
        }
        at = semicolon + 1;
    }
    return out;
}

}  // namespace korvo
