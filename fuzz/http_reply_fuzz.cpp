// Arbitrary bytes as a unit's reply: nothing may crash, and the results must keep the promises
// their callers rely on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/common/text.hpp"
#include "core/probe/http_reply.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace korvo;
using fuzz::require;

void check_reply(std::string_view input) {
    const ProbeResult result = parse_http_reply(input);
    if (const auto* reply = std::get_if<HttpReply>(&result)) {
        require(is_valid_utf8(reply->body));
        require(reply->body.size() <= 3 * input.size());  // at worst every byte became U+FFFD
    } else {
        require(std::get<ProbeError>(result) == ProbeError::Transfer);
    }
    if (const auto decoded = decode_chunked(input)) {
        require(decoded->size() <= input.size());
    }
}

// The reader sees the reply grow receive by receive; the outcome must not depend on the pieces.
void check_framing(std::string_view input) {
    ReplyFraming at_once;
    const bool complete = reply_complete(input, at_once);
    ReplyFraming stepwise;
    bool complete_stepwise = complete;
    for (std::size_t end = 0; end < input.size();) {
        end = std::min(input.size(), end + 1 + input.size() % 7);
        complete_stepwise = reply_complete(input.substr(0, end), stepwise);
    }
    require(complete == complete_stepwise);
    require(at_once.body_start == stepwise.body_start);
    require(at_once.content_length == stepwise.content_length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    check_reply(input);
    check_framing(input);
    return 0;
}
