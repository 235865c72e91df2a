#include "core/compare/xml_part.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <expat.h>

namespace korvo {

// The text is given to expat a piece at a time, so that expat's own buffer stays small beside the
// part, which the reader holds and counts already.
constexpr std::size_t piece_bytes = std::size_t{64} * 1024;
// expat's own memory for one part: its buffer, and the name and attributes of the tags it is in.
// The tags of a workbook take a few hundred bytes; one of megabytes is refused, not held.
constexpr std::size_t max_parser_bytes = std::size_t{8} * 1024 * 1024;

struct XmlParser {
    XML_Parser expat = nullptr;
    XmlHandlers handlers;
    std::string_view text;
    std::size_t given = 0;  // bytes of text handed to expat
    bool all_given = false;
    bool suspended = false;
    std::optional<Error> refusal;
    std::size_t parser_bytes = 0;  // what expat holds, counted by its memory functions
    bool over_budget = false;
};

namespace {

// expat's memory functions take no context: the parser expat works for on this thread is set
// around each call into it.
thread_local XmlParser* working_for = nullptr;

struct WorkingFor {
    XmlParser* before = working_for;
    explicit WorkingFor(XmlParser& parser) { working_for = &parser; }
    ~WorkingFor() { working_for = before; }
    WorkingFor(const WorkingFor&) = delete;
    WorkingFor& operator=(const WorkingFor&) = delete;
};

// Each block carries its size before it, so that freeing it gives the count back.
constexpr std::size_t block_header = alignof(std::max_align_t);

void* counted_realloc(void* block, std::size_t size) {
    std::size_t before = 0;
    char* start = nullptr;
    if (block != nullptr) {
        start = static_cast<char*>(block) - block_header;
        std::memcpy(&before, start, sizeof before);
    }
    XmlParser& parser = *working_for;
    if (size > before && size - before > max_parser_bytes - parser.parser_bytes) {
        parser.over_budget = true;
        return nullptr;  // expat stops with "out of memory"
    }
    auto* grown = static_cast<char*>(std::realloc(start, size + block_header));  // NOLINT(cppcoreguidelines-no-malloc)
    if (grown == nullptr) {
        return nullptr;
    }
    std::memcpy(grown, &size, sizeof size);
    parser.parser_bytes = parser.parser_bytes - before + size;
    return grown + block_header;
}

void* counted_malloc(std::size_t size) {
    return counted_realloc(nullptr, size);
}

void counted_free(void* block) {
    if (block == nullptr) {
        return;
    }
    char* start = static_cast<char*>(block) - block_header;
    std::size_t size = 0;
    std::memcpy(&size, start, sizeof size);
    working_for->parser_bytes -= size;
    std::free(start);  // NOLINT(cppcoreguidelines-no-malloc)
}

const XML_Memory_Handling_Suite counted_memory{counted_malloc, counted_realloc, counted_free};

}  // namespace

void XmlParserFree::operator()(XmlParser* parser) const {
    if (parser->expat != nullptr) {
        const WorkingFor working(*parser);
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
    const WorkingFor working(parser);
    parser.expat = XML_ParserCreate_MM("UTF-8", &counted_memory, nullptr);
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
    const WorkingFor working(parser);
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
            if (parser.over_budget) {
                return Error{"the workbook's XML holds a tag larger than a workbook's."};
            }
            const XML_Error error = XML_GetErrorCode(parser.expat);
            return Error{"the workbook's XML is malformed: " + std::string(XML_ErrorString(error)) + " (line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.expat)) + ")."};
        }
    }
}

}  // namespace korvo
