#pragma once
// The script put into the app's page before any of its own: window.korvo.

#include <string>
#include <string_view>

namespace korvo::shell {

// invoke(name, args) -> Promise, new Channel(), appVersion(), and the two the window calls by
// script: __answer({"id", "ok", "value" | "error"}) settles the call of that number, and
// __deliver(id, sequence, message) hands channel messages on in sequence order, each once. Each
// call is posted as text with its number through poster.postMessage, where poster is the
// backend's object of the page that reaches the process. The script keeps to the app's own
// top-level page, whichever documents the backend puts it into.
std::string bridge_script(std::string_view token, std::string_view poster);

}  // namespace korvo::shell
