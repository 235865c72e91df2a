/*
 * Reads the page's JSON messages into calls, and writes answers, channel messages and device lists
 * as script text. A posted message is parsed once and then checked for its number, its sender's
 * address, its token and its command, in that order, so a refusal after the first check can still
 * name its call. A sound envelope whose args repeat a key still becomes a call, but one with a
 * refusal that run_bridge_call sends instead of running the command.
 */
#include "shell/bridge_call.hpp"

#include <random>
#include <utility>

#include "core/commands/args_text.hpp"
#include "core/commands/scan_event_json.hpp"
#include "shell/constants.hpp"

namespace korvo::shell {
namespace {

// By default dump throws on a string that is not valid UTF-8; with this each bad sequence becomes
// U+FFFD and the script is still built.
constexpr auto replace_invalid = nlohmann::json::error_handler_t::replace;

Error not_a_call() {
    return Error{std::string(malformed_call_refusal)};
}

// The envelope of a parsed message; repeated is the first key it gives twice.
Result<BridgeCall> read_bridge_call(const nlohmann::json& message, std::optional<KeyPath> repeated,
                                    std::string_view token) {
    if (message.is_discarded() || !message.is_object()) {
        return not_a_call();
    }
    // The token comes before the command: a message that lacks both gets the foreign-call refusal,
    // not the malformed one.
    const auto given_token = message.find("token");
    if (given_token == message.end() || !given_token->is_string() ||
        given_token->get_ref<const std::string&>() != token) {
        return Error{std::string(foreign_call_refusal)};
    }
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) {
        return not_a_call();
    }
    BridgeCall call{.command = command->get<std::string>(), .args = nlohmann::json::object()};
    if (repeated) {
        // A repeat in the envelope itself is no call of the bridge script.
        if (repeated->size() < 2 || repeated->front() != "args") {
            return not_a_call();
        }
        // The path is made relative to the arguments for the refusal's text: a repeat at args,
        // ports is reported as ports. A path of args alone has size 1 and was turned away above,
        // because then the envelope itself gives args twice.
        repeated->erase(repeated->begin());
        call.refusal = repeated_key_refusal(call.command, *repeated);
    }
    if (const auto args = message.find("args"); args != message.end()) {
        call.args = *args;
    }
    if (const auto channels = message.find("channels"); channels != message.end() && channels->is_array()) {
        for (const auto& id : *channels) {
            // An id such as -1, 1.5 or "3" is skipped without refusing the call.
            if (id.is_number_unsigned()) {
                call.channels.push_back(id.get<std::uint64_t>());
            }
        }
    }
    return call;
}

// Numbers are accepted only as the parser's unsigned integers, so -1, 1.0 and "1" all count as no
// number.
std::optional<std::uint64_t> call_id(const nlohmann::json& message) {
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned()) {
        return std::nullopt;
    }
    return id->get<std::uint64_t>();
}

}  // namespace

Result<BridgeCall> parse_bridge_call(std::string_view text, std::string_view token) {
    std::optional<KeyPath> repeated;
    const auto message = parse_json_noting_repeats(text, repeated);
    return read_bridge_call(message, std::move(repeated), token);
}

std::optional<PostedCall> accept_bridge_call(std::string_view page, std::string_view text, std::string_view token,
                                             ChannelRegistry& channels) {
    std::optional<KeyPath> repeated;
    const auto message = parse_json_noting_repeats(text, repeated);
    const auto id = call_id(message);
    if (!id) {
        return std::nullopt;
    }
    if (!is_app_address(page)) {
        return PostedCall{.id = *id, .call = Error{std::string(foreign_call_refusal)}};
    }
    auto call = read_bridge_call(message, std::move(repeated), token);
    // open_channel finds only announced ids, so this has to happen before the command can ask for
    // its channel.
    if (call) {
        announce_channels(channels, call->channels);
    }
    return PostedCall{.id = *id, .call = std::move(call)};
}

void run_bridge_call(BridgeCall call, const CommandHandler& handler, CommandAnswer answer) {
    if (call.refusal) {
        answer(std::move(*call.refusal));
        return;
    }
    handler(std::move(call.command), std::move(call.args), std::move(answer));
}

std::string answer_json(std::uint64_t id, const Result<nlohmann::ordered_json>& answer) {
    nlohmann::ordered_json envelope{{"id", id}};
    if (answer.ok()) {
        envelope["ok"] = true;
        envelope["value"] = answer.value();
    } else {
        envelope["ok"] = false;
        envelope["error"] = answer.error().message;
    }
    return envelope.dump(-1, ' ', false, replace_invalid);
}

bool is_app_address(std::string_view uri) {
    const std::string prefix = std::string(origin) + "/";
    return uri.substr(0, prefix.size()) == prefix;
}

std::string delivery_script(const ChannelMessage& message) {
    // The message is already JSON text, so it stands in the script as a literal, as in
    // __deliver(3,1,{...}).
    return "window.korvo.__deliver(" + std::to_string(message.channel) + "," + std::to_string(message.sequence) + "," +
           message.json + ")";
}

std::string answer_script(std::uint64_t id, const Result<nlohmann::ordered_json>& answer) {
    return "window.korvo.__answer(" + answer_json(id, answer) + ")";
}

std::string restore_script(std::span<const DeviceEvent> devices) {
    auto messages = nlohmann::ordered_json::array();
    for (const auto& device : devices) {
        messages.push_back(ScanEvent{device});
    }
    // The guard makes the script do nothing on a page that has not defined korvoRestore, where a
    // bare call would throw.
    return "window.korvoRestore&&window.korvoRestore(" + messages.dump(-1, ' ', false, replace_invalid) + ")";
}

// Each digit carries 4 bits, 128 in all. Hexadecimal digits need no escaping inside the quotes of
// the bridge script.
std::string make_bridge_token() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string token;
    for (int i = 0; i < 32; ++i) {
        token += "0123456789abcdef"[digit(random)];
    }
    return token;
}

}  // namespace korvo::shell
