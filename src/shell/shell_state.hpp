#pragma once
// The window's portable state, the same under every toolkit: how it was started, the bridge's
// token, the queue to the window's thread, the page's channels and the handler of its calls. Each
// backend keeps one beside its transport and widgets, and builds its facilities on it.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/facilities.hpp"
#include "shell/channels.hpp"
#include "shell/launch_options.hpp"
#include "shell/main_thread_queue.hpp"

namespace korvo::shell {

// Receives every accepted page call on the window's thread, its arguments to keep (a large export's
// rows are moved on, never copied); answer may be called from any thread.
using CommandHandler = std::function<void(std::string name, nlohmann::json args, CommandAnswer answer)>;

struct ShellState {
    LaunchOptions options;
    std::string token;      // known only to the bridge script in the app's own page
    MainThreadQueue queue;  // its wake is the toolkit's
    ChannelRegistry channels;
    CommandHandler handler;  // set before the window opens
};

// Shows the toolkit's save dialog on the window's thread and calls done once with the answer.
using ShowSaveDialog =
    std::function<void(const SaveDialogRequest& request, std::function<void(SaveDialogAnswer)> done)>;

// The dialog facility: a driven window with a save folder answers that folder plus the suggested
// name at once, so that a test can export without a person; otherwise the request goes to the
// window's thread, where show puts up the dialog.
decltype(Facilities::save_file) save_file_facility(ShellState& state, ShowSaveDialog show);

// The channel facility: sinks for the channels the current page announced, whose messages deliver
// hands to the page on the window's thread.
decltype(Facilities::open_channel) open_channel_facility(ShellState& state, DeliverFunction deliver);

}  // namespace korvo::shell
