#pragma once
// The envelope of a page call and of its answer. The bridge script posts
// {"token", "cmd", "args", "channels"} as JSON text; the answer goes back as
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "shell/channels.hpp"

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

// Whether the address is a page of the app itself (korvo://app/...).
bool is_app_address(std::string_view uri);

// The script that hands one channel message to the page.
std::string delivery_script(const ChannelMessage& message);

// A fresh random token for the bridge script, 32 hexadecimal digits.
std::string make_bridge_token();

}  // namespace korvo::shell
