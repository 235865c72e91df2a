#pragma once
// Decoding of a command's arguments, one kind per function. Each refusal is the whole sentence the
// call is answered with: "invalid args `<key>` for command `<command>`: <detail>".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands/facilities.hpp"
#include "base/common/result.hpp"
#include "core/session/device.hpp"
#include "core/session/event_sink.hpp"

namespace korvo {

// A string, passed on exactly as received.
Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, const std::string& key);

// A string or null; a missing key counts as null.
Result<std::optional<std::string>> optional_text_arg(const nlohmann::json& args, std::string_view command,
                                                     const std::string& key);

// true or false, nothing else.
Result<bool> flag_arg(const nlohmann::json& args, std::string_view command, const std::string& key);

// An array of Device objects.
Result<std::vector<Device>> device_list_arg(const nlohmann::json& args, std::string_view command,
                                            const std::string& key);

// The id of an event channel the front end knows, turned into its sink.
Result<EventSink> event_channel_arg(const nlohmann::json& args, std::string_view command, const std::string& key,
                                    const Facilities& facilities);

}  // namespace korvo
