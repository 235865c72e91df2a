#pragma once
// The script put into the app's page before any of its own: window.korvo.

#include <string>
#include <string_view>

namespace korvo::shell {

// invoke(name, args) -> Promise, new Channel(), appVersion() and __deliver(id, sequence, message),
// which the window calls for each channel message and which hands messages on in sequence order,
// each once.
std::string bridge_script(std::string_view token);

}  // namespace korvo::shell
