#pragma once
// The envelope of a page call and of its answer. The bridge script posts
// {"token", "cmd", "args", "channels"} as JSON text; the answer goes back as
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}.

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

std::string answer_json(const Result<nlohmann::ordered_json>& answer);

// The checks every backend makes of a page call, given the address of the page that sent it and
// the call's text (empty when the page sent something else): the page must be the app's own and
// the text a call of its bridge script. The channels an accepted call passes are announced before
// it runs. An error is the refusal to give the page in place of an answer.
Result<BridgeCall> accept_bridge_call(std::string_view page, std::string_view text, std::string_view token,
                                      ChannelRegistry& channels);

// Runs an accepted call's command, or answers with the call's refusal in its place.
void run_bridge_call(BridgeCall call, const CommandHandler& handler, CommandAnswer answer);

// With posted messages, where no reply belongs to a call, the script numbers its calls and each
// answer names its call ({"id":N,"ok":...}). accept_posted_call makes accept_bridge_call's checks
// with the one parse of the text, and gives the call or its refusal with the call's number; text
// without a number is no call of the script and gets no answer (nullopt).
struct PostedCall {
    std::uint64_t id = 0;
    Result<BridgeCall> call;
};
std::optional<PostedCall> accept_posted_call(std::string_view page, std::string_view text, std::string_view token,
                                             ChannelRegistry& channels);
std::string posted_answer_json(std::uint64_t id, const Result<nlohmann::ordered_json>& answer);

// Whether the address is a page of the app itself (korvo://app/...).
bool is_app_address(std::string_view uri);

// The script that hands one channel message to the page.
std::string delivery_script(const ChannelMessage& message);

// The script that hands a new document the devices its predecessor listed, each as the channel
// message that brought it; the page shows them as a finished scan's list.
std::string restore_script(std::span<const DeviceEvent> devices);

// A fresh random token for the bridge script, 32 hexadecimal digits.
std::string make_bridge_token();

}  // namespace korvo::shell
