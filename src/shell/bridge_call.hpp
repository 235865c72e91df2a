#pragma once
// The envelope of a page call and of its answer. The bridge script numbers its calls and posts
// each as JSON text, {"id", "token", "cmd", "args", "channels"}; the answer names its call,
// {"id": N, "ok": true, "value": ...} or {"id": N, "ok": false, "error": "..."}, and reaches the
// page as a script.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "shell/channels.hpp"
#include "shell/shell_state.hpp"

namespace korvo::shell {

struct BridgeCall {
    std::string command;
    nlohmann::json args;                  // an empty object when the page sent none
    std::vector<std::uint64_t> channels;  // the channels the page passed inside args
    std::optional<Error> refusal;         // answers the call in place of the command (a key given twice)
};

// Refuses text that is no call of the bridge script, or that lacks the token the script was given:
// only the script in the app's own top-level page knows it. Arguments that give a key twice make
// a call that is refused as the command refuses bad arguments.
Result<BridgeCall> parse_bridge_call(std::string_view text, std::string_view token);

// The checks every backend makes of a page's message, given the address of the page that sent it
// and the message's text: the page must be the app's own and the text a call of its bridge script.
// The call comes with its number, or its refusal does; text without a number is no call of the
// script and gets no answer (nullopt). The channels an accepted call passes are announced before
// it runs.
struct PostedCall {
    std::uint64_t id = 0;
    Result<BridgeCall> call;
};
std::optional<PostedCall> accept_bridge_call(std::string_view page, std::string_view text, std::string_view token,
                                             ChannelRegistry& channels);

// Runs an accepted call's command, or answers with the call's refusal in its place.
void run_bridge_call(BridgeCall call, const CommandHandler& handler, CommandAnswer answer);

std::string answer_json(std::uint64_t id, const Result<nlohmann::ordered_json>& answer);

// Whether the address is a page of the app itself (korvo://app/...).
bool is_app_address(std::string_view uri);

// The script that hands one channel message to the page.
std::string delivery_script(const ChannelMessage& message);

// The script that hands the page the answer to its call.
std::string answer_script(std::uint64_t id, const Result<nlohmann::ordered_json>& answer);

// The script that hands a new document the devices its predecessor listed, each as the channel
// message that brought it; the page shows them as a finished scan's list.
std::string restore_script(std::span<const DeviceEvent> devices);

// A fresh random token for the bridge script, 32 hexadecimal digits.
std::string make_bridge_token();

}  // namespace korvo::shell
