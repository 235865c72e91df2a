#pragma once
// A pull reader of the plain XML a workbook's parts are: elements, attributes and text, no
// document type (and so no entities of its own), read as a sequence of tags.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo {

struct XmlTag {
    std::string_view name;        // without a namespace prefix: "row" for "x:row"
    std::string_view attributes;  // as written, escaped
    bool closing = false;         // </name>
    bool empty = false;           // <name/>
};

struct XmlCursor {
    std::string_view text;
    std::size_t at = 0;
};

// The next tag after the cursor, the text before it in text_before (escaped); an empty optional
// at the end of the text. Declarations, processing instructions and comments are passed over.
Result<std::optional<XmlTag>> next_xml_tag(XmlCursor& in, std::string_view* text_before = nullptr);

// The value of the attribute written with this name, prefix included ("r:id"), unescaped.
Result<std::optional<std::string>> xml_attribute(const XmlTag& tag, std::string_view name);

// The character in UTF-8 after out.
void append_utf8(std::string& out, char32_t c);

// Text with XML's five entities and character references replaced.
Result<std::string> xml_unescaped(std::string_view text);

}  // namespace korvo
