#pragma once
// A unit's HTTP reply as received: lenient parsing of status line, headers and body framing, and
// the test that tells the reader a declared length has arrived.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvo {

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // UTF-8, invalid sequences replaced
    bool operator==(const HttpReply&) const = default;
};

// Connect: no connection (not answered in time, or another failure); Timeout: connected but the
// exchange did not finish in time; Transfer: send or receive failed, or the reply is not parsable;
// Unreachable: no connection because this computer has no way to the address (see
// unreachable_error); Refused: the address turned the connection away, so something is there;
// Shortage: no connection tried, since the process had no descriptor for it even after waiting (see
// shortage_error), which says nothing of the address.
enum class ProbeError { Connect, Timeout, Transfer, Unreachable, Refused, Shortage };

using ProbeResult = std::variant<HttpReply, ProbeError>;

// Parses everything received: Transfer when there is no header block ended by an empty line, the
// header block is not UTF-8, the status line has no "HTTP/" token and numeric code, or a chunked
// body does not decode. A missing or excessive Content-Length is not an error.
ProbeResult parse_http_reply(std::string_view raw);

// Decodes a chunked body up to its zero-size chunk; nullopt when a size line is malformed or the
// body ends before the zero-size chunk.
std::optional<std::string> decode_chunked(std::string_view raw_body);

// What the reader has learnt about the reply so far, so that each receive only looks at new bytes.
struct ReplyFraming {
    std::size_t searched = 0;                     // bytes already searched for the header terminator
    std::optional<std::size_t> body_start;        // set once the terminator is found
    std::optional<std::uint64_t> content_length;  // usable Content-Length, once the header block is known
};

// True when received holds a UTF-8 header block with a Content-Length and at least that many body
// bytes. Call it with the whole reply buffer after every receive.
bool reply_complete(std::string_view received, ReplyFraming& framing);

}  // namespace korvo
