// Arbitrary text as a message from the page to the bridge: a call is accepted only with the
// script's token and a command name, and then carries exactly the message's arguments and
// channels; a key given twice inside the arguments refuses the call as the command would, anywhere
// else it makes no call. Every answer written for the page is JSON that reads back as given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/repeated_keys.hpp"
#include "base/common/text.hpp"
#include "fuzz_check.hpp"
#include "shell/bridge_call.hpp"
#include "shell/channels.hpp"
#include "shell/constants.hpp"

namespace {

using namespace korvo;
using fuzz::require;
using nlohmann::json;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
const std::string app_page = std::string(shell::origin) + "/index.html";

void check_accepted(const shell::BridgeCall& call, const json& message, std::string_view text) {
    require(message.is_object());
    require(message.at("token") == std::string(token) && message.at("cmd").is_string());
    require(call.command == message.at("cmd").get<std::string>());
    require(call.args == (message.contains("args") ? message.at("args") : json::object()));
    std::vector<std::uint64_t> channels;
    if (message.contains("channels") && message.at("channels").is_array()) {
        for (const auto& id : message.at("channels")) {
            if (id.is_number_unsigned()) {
                channels.push_back(id.get<std::uint64_t>());
            }
        }
    }
    require(call.channels == channels);
    const auto repeated = first_repeated_key(text);
    if (call.refusal) {
        require(repeated && repeated->size() >= 2 && repeated->front() == "args");
        require(!call.refusal->message.empty());
    } else {
        require(!repeated);
    }
}

// An answer reads back with its number and the value or the error it was given (text that is no
// UTF-8 replaced).
void check_answers(std::string_view text) {
    const std::string value(text);
    const json failed = json::parse(shell::answer_json(8, Error{value}), nullptr, false);
    require(failed.is_object() && failed.at("id") == 8 && failed.at("ok") == false && failed.at("error").is_string());
    const json answered = json::parse(shell::answer_json(7, nlohmann::ordered_json(value)), nullptr, false);
    require(answered.is_object() && answered.at("id") == 7 && answered.at("ok") == true &&
            answered.at("value").is_string());
    if (is_valid_utf8(text)) {
        require(failed.at("error") == value && answered.at("value") == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const json message = json::parse(text, nullptr, false);
    const auto call = shell::parse_bridge_call(text, token);
    if (call) {
        check_accepted(*call, message, text);
    } else {
        const std::string& refusal = call.error().message;
        require(refusal == shell::foreign_call_refusal || refusal == shell::malformed_call_refusal);
        if (refusal == shell::foreign_call_refusal) {
            require(message.is_object() && (!message.contains("token") || message.at("token") != std::string(token)));
        }
    }
    // The number a call is answered by is the message's own id.
    shell::ChannelRegistry channels;
    if (const auto posted = shell::accept_bridge_call(app_page, text, token, channels)) {
        require(message.is_object() && message.at("id") == posted->id);
    }
    check_answers(text);
    return 0;
}
