#include "core/probe/http_reply.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "base/common/text.hpp"

namespace korvo {
namespace {

constexpr std::string_view header_end = "\r\n\r\n";
constexpr std::string_view crlf = "\r\n";

// An unsigned number with an optional leading plus sign and nothing else, fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Cuts the next line off lines: up to LF, without one CR directly before it.
std::string_view next_line(std::string_view& lines) {
    const std::size_t lf = lines.find('\n');
    std::string_view line = lines.substr(0, lf);
    lines = lf == std::string_view::npos ? std::string_view{} : lines.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Cuts the next token off text; tokens are separated by runs of Unicode white space.
std::string_view next_token(std::string_view& text) {
    while (const std::size_t n = white_space_at(text)) {
        text.remove_prefix(n);
    }
    std::size_t length = 0;
    while (length < text.size() && white_space_at(text.substr(length)) == 0) {
        ++length;
    }
    const std::string_view token = text.substr(0, length);
    text.remove_prefix(length);
    return token;
}

// The status code of a status line such as "HTTP/1.1 404 Not Found"; the reason is ignored.
std::optional<std::uint16_t> parse_status_line(std::string_view line) {
    const std::string_view version = next_token(line);
    const std::string_view code = next_token(line);
    if (!version.starts_with("HTTP/")) {
        return std::nullopt;
    }
    const auto value = parse_unsigned(code, 10);
    if (!value || *value > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// The value of the first header line whose name matches, ignoring ASCII case. The first line of
// the block is the status line and never matches.
std::optional<std::string_view> find_header(std::string_view header_block, std::string_view name) {
    next_line(header_block);
    while (!header_block.empty()) {
        const std::string_view line = next_line(header_block);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals_ascii(trim(line.substr(0, colon)), name)) {
            return trim(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> content_length(std::string_view header_block) {
    const auto value = find_header(header_block, "Content-Length");
    return value ? parse_unsigned(*value, 10) : std::nullopt;
}

}  // namespace

std::optional<std::string> decode_chunked(std::string_view raw_body) {
    std::string decoded;
    std::string_view rest = raw_body;
    for (;;) {
        if (rest.size() < 2) {
            return std::nullopt;
        }
        const std::size_t line_end = rest.find(crlf);
        if (line_end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view size_line = rest.substr(0, line_end);
        if (!is_valid_utf8(size_line)) {
            return std::nullopt;
        }
        const auto size = parse_unsigned(trim(size_line.substr(0, size_line.find(';'))), 16);
        if (!size) {
            return std::nullopt;
        }
        if (*size == 0) {
            return decoded;  // trailers and the final empty line may follow, or be missing
        }
        rest.remove_prefix(line_end + crlf.size());
        if (rest.size() < *size) {
            return std::nullopt;
        }
        decoded.append(rest.substr(0, *size));
        rest.remove_prefix(*size);
        // The two bytes after the chunk data should be CR LF; they are skipped unchecked.
        if (rest.size() < 2) {
            return std::nullopt;
        }
        rest.remove_prefix(2);
    }
}

ProbeResult parse_http_reply(std::string_view raw) {
    const std::size_t end = raw.find(header_end);
    if (end == std::string_view::npos) {
        return ProbeError::Transfer;
    }
    const std::string_view header_block = raw.substr(0, end);
    std::string_view body = raw.substr(end + header_end.size());
    if (header_block.empty() || !is_valid_utf8(header_block)) {
        return ProbeError::Transfer;
    }
    std::string_view lines = header_block;
    const auto status = parse_status_line(next_line(lines));
    if (!status) {
        return ProbeError::Transfer;
    }

    // Only a coding of exactly "chunked" is decoded; a list of codings leaves the body as it came.
    const auto coding = find_header(header_block, "Transfer-Encoding");
    if (coding && iequals_ascii(*coding, "chunked")) {
        auto decoded = decode_chunked(body);
        if (!decoded) {
            return ProbeError::Transfer;
        }
        return HttpReply{*status, utf8_with_replacement(*decoded)};
    }
    const auto length = content_length(header_block);
    if (length && *length <= body.size()) {
        body = body.substr(0, *length);
    }
    return HttpReply{*status, utf8_with_replacement(body)};
}

bool reply_complete(std::string_view received, ReplyFraming& framing) {
    if (!framing.body_start) {
        // The terminator may straddle the previous end of the buffer.
        const std::size_t from = framing.searched < header_end.size() ? 0 : framing.searched - (header_end.size() - 1);
        const std::size_t end = received.find(header_end, from);
        framing.searched = received.size();
        if (end == std::string_view::npos) {
            return false;
        }
        framing.body_start = end + header_end.size();
        const std::string_view header_block = received.substr(0, end);
        if (is_valid_utf8(header_block)) {
            framing.content_length = content_length(header_block);
        }
    }
    return framing.content_length && received.size() - *framing.body_start >= *framing.content_length;
}

}  // namespace korvo
