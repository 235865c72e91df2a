/*
 * Table-driven tests pin how the raw bytes of an HTTP reply turn into a status and a UTF-8 body,
 * or into ProbeError::Transfer. parse_http_reply gets whole replies: a bad status line or header
 * block fails them, otherwise the body is dechunked, cut by Content-Length or kept as it came.
 * decode_chunked gets chunked text alone and reports failure as an empty optional. reply_complete
 * is asked after each receive whether reading can stop, given the buffer grown so far and a
 * ReplyFraming that lives as long as the sequence.
 */
#include <gtest/gtest.h>

#include "core/probe/http_reply.hpp"

namespace korvo {
namespace {

using namespace std::string_literals;

// U+FFFD in UTF-8, three bytes long; the body tests expect one of these for each byte that cannot
// be decoded.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

HttpReply reply(std::uint16_t status, std::string body) {
    return HttpReply{status, std::move(body)};
}

// Gives failure messages a readable expected value. std::get throws if the variant does not hold a
// ProbeError, so a further alternative in ProbeResult would need its own branch here.
std::string describe(const ProbeResult& result) {
    if (const auto* ok = std::get_if<HttpReply>(&result)) {
        return "reply " + std::to_string(ok->status) + " [" + ok->body + "]";
    }
    return "error " + std::to_string(static_cast<int>(std::get<ProbeError>(result)));
}

// The code must fit 16 bits: 65535 is accepted, 70000 and the 23-digit number fail the reply
// instead of being wrapped or clamped.
TEST(ParseHttpReply, StatusLineIsReadLeniently) {
    const struct {
        std::string raw;
        ProbeResult expected;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nhi", reply(200, "hi")},
        {"HTTP/1.1 404 Not Found\r\n\r\n", reply(404, "")},
        {"HTTP/ 200\r\n\r\n", reply(200, "")},             // any version, even none
        {"HTTP/9.9   +0200   \r\n\r\n", reply(200, "")},   // plus sign, leading zero, runs of spaces
        {"\t HTTP/1.0\t999 x y\r\n\r\n", reply(999, "")},  // no range test on the code
        {"HTTP/1.0\xC2\xA0"
         "201\xE3\x80\x80"
         "Created\r\n\r\n",
         reply(201, "")},  // Unicode white space
        {"HTTP/1.0 65535\r\n\r\n", reply(65535, "")},
        {"HTTP/1.0 200 OK\n\r\n\r\nbody", reply(200, "body")},  // LF alone ends a line too
        {"HTTP/1.1 OK\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.1 70000 Big\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.1 99999999999999999999999\r\n\r\n", ProbeError::Transfer},
        {"ICY 200 OK\r\n\r\n", ProbeError::Transfer},
        {"http/1.0 200 OK\r\n\r\n", ProbeError::Transfer},  // the version is case-sensitive
        {"HTTP 200 OK\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.0 -200\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.0 +\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.0 2x0\r\n\r\n", ProbeError::Transfer},
        {"HTTP/1.0\r\n\r\n", ProbeError::Transfer},
        {"\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", ProbeError::Transfer},  // empty header block
        {"\nHTTP/1.0 200 OK\r\n\r\n", ProbeError::Transfer},        // the status line is the first line
        {"HTTP/1.0 200 OK\r\n", ProbeError::Transfer},              // no empty line at all
        {"HTTP/1.0 200 OK\n\nbody", ProbeError::Transfer},          // only CR LF CR LF ends the headers
        {"", ProbeError::Transfer},
        {"HTTP/1.0 200 OK\r\nX-Name: caf\xE9\r\n\r\nbody", ProbeError::Transfer},  // header block not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_http_reply(c.raw), c.expected) << describe(c.expected) << " for: " << c.raw;
    }
}

// A usable length keeps at most that many bytes: 5 cuts "hello world" to "hello", while 50 leaves
// the five bytes that arrived. A value that is no number, is negative or overflows 64 bits counts
// as absent, so the body stays whole.
TEST(ParseHttpReply, ContentLengthCutsTheBodyButNeverFailsIt) {
    const struct {
        std::string raw;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello world", "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello", "hello"},  // more than arrived
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:   +3  \r\n\r\nhello", "hel"},
        {"HTTP/1.0 200 OK\r\n content-length : 0\r\n\r\nhello", ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nhello", "he"},  // first one wins
        {"HTTP/1.0 200 OK\r\nContent-Length: five\r\n\r\nhello", "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nhello", "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nhello", "hello"},  // 2^64
        {"HTTP/1.0 200 OK\r\nContent-Length 2\r\n\r\nhello", "hello"},                      // no colon: not a header
        {"HTTP/1.0 200 OK\r\nX: Content-Length: 2\r\n\r\nhello", "hello"},
        {"HTTP/1.0 200 OK\r\n\r\nline one\r\n\r\nline two", "line one\r\n\r\nline two"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_http_reply(c.raw), ProbeResult(reply(200, c.body))) << c.raw;
    }
}

TEST(ParseHttpReply, ChunkedOnlyWhenTheWholeCodingIsChunked) {
    // One chunk of five bytes, the zero-size chunk that ends the data, then the empty line that
    // closes the trailer.
    const std::string chunked = "5\r\nhello\r\n0\r\n\r\n";
    EXPECT_EQ(parse_http_reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked),
              ProbeResult(reply(200, "hello")));
    EXPECT_EQ(parse_http_reply("HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked \r\n\r\n" + chunked),
              ProbeResult(reply(200, "hello")));
    // With another coding in the list nothing is decoded, so the expected body is the chunked text
    // itself, size lines included.
    EXPECT_EQ(parse_http_reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunked),
              ProbeResult(reply(200, chunked)));
    // Chunked decoding wins over Content-Length.
    EXPECT_EQ(parse_http_reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked),
              ProbeResult(reply(200, "hello")));
    // The zero-size chunk is missing, which fails the whole reply, whereas a body shorter than its
    // Content-Length is still accepted.
    EXPECT_EQ(parse_http_reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"),
              ProbeResult(ProbeError::Transfer));
}

TEST(ParseHttpReply, BodyIsUtf8WithReplacement) {
    EXPECT_EQ(parse_http_reply("HTTP/1.0 200 OK\r\n\r\nMAC \xFF\xFE ok"),
              ProbeResult(reply(200, "MAC "s + std::string(replacement) + std::string(replacement) + " ok")));
    // Chunk sizes count raw bytes, so dechunking has to come before the UTF-8 replacement.
    // Replacing first would turn the lone C3 into three bytes, and its chunk of size 1 would no
    // longer line up with the next size line.
    EXPECT_EQ(
        parse_http_reply("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n\xC3\xA9\r\n1\r\n\xC3\r\n0\r\n"),
        ProbeResult(reply(200, "\xC3\xA9"s + std::string(replacement))));
    // The s suffix keeps the bytes after the NUL; a plain literal converted to std::string would
    // end at "nul".
    EXPECT_EQ(parse_http_reply("HTTP/1.0 200 OK\r\n\r\nnul\0byte"s), ProbeResult(reply(200, "nul\0byte"s)));
}

// Sizes are hexadecimal in either case, with optional white space and plus sign. After each chunk
// two bytes are skipped unseen: in "helloXY0" the X and Y go, and the next size line starts at 0.
TEST(DecodeChunked, FollowsSizeLinesUpToTheZeroChunk) {
    const struct {
        std::string raw;
        // An empty optional means malformed or cut short; an empty string is a valid result, as
        // "0\r\n" shows.
        std::optional<std::string> decoded;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5;name=x\r\nhello\r\n0\r\n", "hello"},  // extensions ignored, trailer may be missing
        {"5\r\nhelloXY0\r\n", "hello"},           // the two bytes after a chunk are not checked
        {"3\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n", "abcde"},
        {"A\r\n0123456789\r\n0\r\n", "0123456789"},
        {"+a\r\n0123456789\r\n0\r\n", "0123456789"},
        {" 5 \t;x\r\nhello\r\n 0 \r\n", "hello"},
        {"0000000000000000005\r\nhello\r\n0\r\n", "hello"},  // long but small
        {"0\r\n", ""},
        {"5\r\nhello\r\n", std::nullopt},  // no zero-size chunk
        {"5\r\nhello", std::nullopt},
        {"5\r\nhel", std::nullopt},      // shorter than announced
        {"5\r\nhello\r", std::nullopt},  // one byte after the chunk, not two
        {"", std::nullopt},
        {"0", std::nullopt},
        {"0\n", std::nullopt},                 // a size line needs CR LF
        {"\r\nhello\r\n0\r\n", std::nullopt},  // empty size
        {";x\r\n0\r\n", std::nullopt},
        {"+\r\n0\r\n", std::nullopt},
        {"-5\r\nhello\r\n0\r\n", std::nullopt},
        {"0x5\r\nhello\r\n0\r\n", std::nullopt},
        {"5g\r\nhello\r\n0\r\n", std::nullopt},
        {"10000000000000000\r\nx\r\n0\r\n", std::nullopt},  // 2^64
        {"ffffffffffffffff\r\nx\r\n0\r\n", std::nullopt},   // fits 64 bits, far more than arrived
        {"5\xFF\r\nhello\r\n0\r\n", std::nullopt},          // size line not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_chunked(c.raw), c.decoded) << c.raw;
    }
}

// In the split case the third receive completes the CR LF CR LF and brings three of the five body
// bytes, so the answer is still false; "lo" supplies the rest and turns it true.
TEST(ReplyComplete, OnlyAUsableContentLengthEndsReadingEarly) {
    const auto complete_after = [](const std::vector<std::string>& receives) {
        // The same framing object goes into each call of one sequence, and a new sequence starts
        // with a new one, so nothing carries over between replies.
        ReplyFraming framing;
        std::string buffer;
        std::vector<bool> answers;
        for (const auto& part : receives) {
            // reply_complete gets all bytes since the start, not just the latest part; otherwise a
            // terminator split across receives could not be matched.
            buffer += part;
            answers.push_back(reply_complete(buffer, framing));
        }
        return answers;
    };
    using Answers = std::vector<bool>;
    // The terminator split across receives is still found.
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\nContent-Length: 5\r", "\n\r", "\nhel", "lo"}),
              (Answers{false, false, false, true}));
    // With a length of 0 the reply is complete as soon as the headers end.
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}), (Answers{true}));
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\ncontent-length: +2\r\n\r\nhello"}), (Answers{true}));
    // Without a length the answer stays false however much arrives, so the caller needs another
    // sign that the reply has ended.
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\n\r\nhello", " world"}), (Answers{false, false}));
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\nhello"}), (Answers{false}));
    // The length itself is well formed, but one byte that is not UTF-8 elsewhere in the header
    // block makes it unusable.
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\nX: \xFF\r\nContent-Length: 1\r\n\r\nhello"}), (Answers{false}));
    // Content-Length ends reading even for a chunked reply; parsing then decodes the chunks.
    EXPECT_EQ(complete_after({"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n5\r\n"}),
              (Answers{true}));
}

}  // namespace
}  // namespace korvo
