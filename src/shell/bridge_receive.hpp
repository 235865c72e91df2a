#pragma once
// The page's calls, the same under every toolkit. The backend hands over each message its page
// posted; the call is checked at once and its command runs from the window's queue, after the
// backend's event has returned (a command may run a nested message loop, which a web view does not
// support inside its events). The answer reaches the page through the state's run_script, at most
// once, and only while the document that made the call is still shown: a document loaded since
// numbers its calls from 1 again. A call whose command drops its answer unanswered is refused
// rather than left hanging.

#include <string_view>

#include "shell/shell_state.hpp"

namespace korvo::shell {

// On the window's thread: the message's text and the address of the page that posted it (empty
// when either is unknown).
void receive_call(ShellState& state, std::string_view page, std::string_view text);

}  // namespace korvo::shell
