#include "core/compare/xml_part.hpp"

#include <string>

#include <expat.h>

namespace korvo {

// The text is given to expat a piece at a time, so that expat's own buffer stays small beside the
// part, which the reader holds and counts already.
constexpr std::size_t piece_bytes = std::size_t{64} * 1024;

struct XmlParser {
    XML_Parser expat = nullptr;
    XmlHandlers handlers;
    std::string_view text;
    std::size_t given = 0;  // bytes of text handed to expat
    bool all_given = false;
    bool suspended = false;
    std::optional<Error> refusal;
};

void XmlParserFree::operator()(XmlParser* parser) const {
    if (parser->expat != nullptr) {
        XML_ParserFree(parser->expat);
    }
    delete parser;  // NOLINT(cppcoreguidelines-owning-memory): the unique_ptr's deleter
}

namespace {

std::string_view local_name(const XML_Char* name) {
    std::string_view text(name);
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        text.remove_prefix(colon + 1);
    }
    return text;
}

// A handler's answer: a refusal stops expat for good, a pause suspends it after this event.
void take(XmlParser& parser, Result<XmlStep> step) {
    if (!step) {
        parser.refusal = step.release_error();
        XML_StopParser(parser.expat, XML_FALSE);
    } else if (*step == XmlStep::Pause) {
        XML_StopParser(parser.expat, XML_TRUE);
    }
}

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& parser = *static_cast<XmlParser*>(data);
    if (parser.handlers.start) {
        take(parser, parser.handlers.start(XmlElement{local_name(name), attributes}));
    }
}

void on_end(void* data, const XML_Char* name) {
    auto& parser = *static_cast<XmlParser*>(data);
    if (parser.handlers.end) {
        take(parser, parser.handlers.end(local_name(name)));
    }
}

void on_text(void* data, const XML_Char* text, int length) {
    auto& parser = *static_cast<XmlParser*>(data);
    if (parser.handlers.text) {
        take(parser, parser.handlers.text(std::string_view(text, static_cast<std::size_t>(length))));
    }
}

void on_document_type(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& parser = *static_cast<XmlParser*>(data);
    parser.refusal = Error{"the workbook's XML declares a document type, which a workbook part does not hold."};
    XML_StopParser(parser.expat, XML_FALSE);
}

}  // namespace

std::optional<std::string_view> xml_attribute(const XmlElement& element, std::string_view name) {
    for (const char* const* at = element.attributes; at != nullptr && *at != nullptr; at += 2) {
        if (name == at[0]) {
            return std::string_view(at[1]);
        }
    }
    return std::nullopt;
}

XmlPart open_xml_part(std::string_view text, XmlHandlers handlers) {
    XmlPart part{std::unique_ptr<XmlParser, XmlParserFree>(new XmlParser{})};
    XmlParser& parser = *part.parser;
    parser.handlers = std::move(handlers);
    parser.text = text;
    // The text is UTF-8 whatever its declaration says: the reader checked it so.
    parser.expat = XML_ParserCreate("UTF-8");
    if (parser.expat != nullptr) {
        XML_SetUserData(parser.expat, &parser);
        XML_SetElementHandler(parser.expat, on_start, on_end);
        XML_SetCharacterDataHandler(parser.expat, on_text);
        XML_SetStartDoctypeDeclHandler(parser.expat, on_document_type);
    }
    return part;
}

Result<bool> read_xml_part(XmlPart& part) {
    XmlParser& parser = *part.parser;
    if (parser.expat == nullptr) {
        return Error{"the workbook cannot be read: out of memory."};
    }
    for (;;) {
        XML_Status status = XML_STATUS_OK;
        if (parser.suspended) {
            status = XML_ResumeParser(parser.expat);
        } else if (!parser.all_given) {
            const std::string_view piece = parser.text.substr(parser.given, piece_bytes);
            parser.given += piece.size();
            parser.all_given = parser.given == parser.text.size();
            status = XML_Parse(parser.expat, piece.data(), static_cast<int>(piece.size()),
                               parser.all_given ? XML_TRUE : XML_FALSE);
        } else {
            return false;
        }
        parser.suspended = status == XML_STATUS_SUSPENDED;
        if (parser.suspended) {
            return true;
        }
        if (status == XML_STATUS_ERROR) {
            if (parser.refusal) {
                return *parser.refusal;
            }
            const XML_Error error = XML_GetErrorCode(parser.expat);
            return Error{"the workbook's XML is malformed: " + std::string(XML_ErrorString(error)) + " (line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.expat)) + ")."};
        }
    }
}

}  // namespace korvo
