#pragma once
// One XML part of a workbook read by expat: its elements, attributes and text reported to handlers
// in document order. A handler may pause the reading after its event, so that a reader takes a
// part's records one at a time. A document type is refused: a workbook's parts have none, and
// refusing it leaves no entities but XML's own.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo {

struct XmlElement {
    std::string_view name;          // without a namespace prefix: "row" for "x:row"
    const char* const* attributes;  // expat's: name, value, name, value, …, then null
};

// The value of the attribute written with this name, prefix included ("r:id"), unescaped.
std::optional<std::string_view> xml_attribute(const XmlElement& element, std::string_view name);

enum class XmlStep { Go, Pause };

// What a reader does with each event; a refusal stops the reading with it.
struct XmlHandlers {
    std::function<Result<XmlStep>(const XmlElement&)> start;
    std::function<Result<XmlStep>(std::string_view name)> end;
    std::function<Result<XmlStep>(std::string_view text)> text;  // a text in one piece or several
};

struct XmlParser;
struct XmlParserFree {
    void operator()(XmlParser* parser) const;
};

// A part being read: the text stays the caller's and must outlive the reading.
struct XmlPart {
    std::unique_ptr<XmlParser, XmlParserFree> parser;
};

// A part's UTF-8 text, read with these handlers from its start.
XmlPart open_xml_part(std::string_view text, XmlHandlers handlers);

// Reads on: true when a handler paused it, false at the end of the part, or why it was refused:
// a handler's refusal, or "the workbook's XML is malformed: …" with expat's reason.
Result<bool> read_xml_part(XmlPart& part);

}  // namespace korvo
