#pragma once
// The desktop shell: the one window that shows the page, the facilities the commands reach the
// desktop through, and the bridge that carries the page's calls to the dispatcher. This interface
// is all the start-up code sees; each toolkit has its own backend folder (gtk/ today) that
// defines Backend and these functions.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/common/result.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/facilities.hpp"
#include "shell/shell_context.hpp"

namespace korvo::shell {

struct LaunchOptions {
    bool automation = false;  // WebKitWebDriver may drive the window
    // With automation only: the save dialog answers this folder plus the suggested name.
    std::optional<std::filesystem::path> automation_save_dir;
    // With automation only: the window's placement is kept in this folder; without it, not at all.
    std::optional<std::filesystem::path> automation_state_dir;
};

// Reads --automation from the arguments; save_dir and state_dir are the values of the automation's
// folder variables, if set.
LaunchOptions parse_launch_options(int argc, char** argv, const char* save_dir, const char* state_dir);

// The file that keeps the window's placement between runs: below the user's state folder, or the
// automation's own folder for a driven window, which otherwise keeps nothing.
std::optional<std::filesystem::path> placement_file(const LaunchOptions& options,
                                                    const std::filesystem::path& user_state_folder);

struct Backend;
struct BackendDeleter {
    void operator()(Backend* backend) const;
};
using BackendHandle = std::unique_ptr<Backend, BackendDeleter>;

// Starts the toolkit; fails when there is no display.
Result<BackendHandle> start_backend(int& argc, char**& argv, const LaunchOptions& options);

// The facilities, registered at start-up in this order.
decltype(Facilities::copy_text) clipboard_facility(Backend& backend);
decltype(Facilities::save_file) dialog_facility(Backend& backend);
decltype(Facilities::open_url) url_opener_facility(Backend& backend);
decltype(Facilities::open_channel) channel_facility(Backend& backend);

// Receives every accepted page call on the window's thread, its arguments to keep (a large export's
// rows are moved on, never copied); answer may be called from any thread.
using CommandHandler = std::function<void(std::string name, nlohmann::json args, CommandAnswer answer)>;
void set_command_handler(Backend& backend, CommandHandler handler);

// Opens the window with the page and runs the event loop until the window is closed.
Result<Done> run_window(Backend& backend, const ShellContext& context);

}  // namespace korvo::shell
