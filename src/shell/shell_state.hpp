#pragma once
// The window's portable state, the same under every toolkit: how it was started, the bridge's
// token, the queue to the window's thread, the page's channels, the handler of its calls, the
// backend's way into the page and the window's placement. Each backend keeps one beside its
// transport and widgets, and builds its facilities on it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/facilities.hpp"
#include "shell/channels.hpp"
#include "shell/launch_options.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/window_placement.hpp"

namespace korvo::shell {

// Receives every accepted page call on the window's thread, its arguments to keep (a large export's
// rows are moved on, never copied); answer may be called from any thread.
using CommandHandler = std::function<void(std::string name, nlohmann::json args, CommandAnswer answer)>;

// Runs a script in the page the window shows; on the window's thread only. Once the window is
// closed it does nothing.
using RunScript = std::function<void(const std::string& script)>;

struct ShellState {
    LaunchOptions options;
    std::string token;      // known only to the bridge script in the app's own page
    MainThreadQueue queue;  // its wake is the toolkit's
    ChannelRegistry channels;
    CommandHandler handler;                               // set before the window opens
    RunScript run_script;                                 // the backend's, set before the page loads
    std::optional<std::filesystem::path> placement_file;  // none: the placement is not kept
    WindowPlacement placement;  // the window's, in the backend's units, kept up to date while it runs
};

// The placement the last run kept, if it is kept and the file holds one.
std::optional<WindowPlacement> saved_placement(const ShellState& state);

// Keeps the window's placement for the next run, where it is kept. A failed write is not told:
// the next run then opens at the default.
void keep_placement(const ShellState& state);

// Shows the toolkit's save dialog on the window's thread and calls done once with the answer.
using ShowSaveDialog =
    std::function<void(const SaveDialogRequest& request, std::function<void(SaveDialogAnswer)> done)>;

// The dialog facility: a driven window with a save folder answers that folder plus the suggested
// name at once, so that a test can export without a person; otherwise the request goes to the
// window's thread, where show puts up the dialog.
decltype(Facilities::save_file) save_file_facility(ShellState& state, ShowSaveDialog show);

// The channel facility: sinks for the channels the current page announced, whose messages reach
// the page by script on the window's thread.
decltype(Facilities::open_channel) open_channel_facility(ShellState& state);

}  // namespace korvo::shell
