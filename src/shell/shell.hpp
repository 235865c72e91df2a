#pragma once
// The desktop shell: the one window that shows the page, the facilities the commands reach the
// desktop through, and the bridge that carries the page's calls to the dispatcher. This interface
// is all the start-up code sees; each toolkit has its own backend folder (gtk/, webview2/) that
// defines Backend, its transport and widgets, around the portable ShellState.

#include <memory>

#include "base/common/result.hpp"
#include "core/commands/facilities.hpp"
#include "shell/launch_options.hpp"
#include "shell/shell_context.hpp"
#include "shell/shell_state.hpp"

namespace korvo::shell {

struct Backend;
struct BackendDeleter {
    void operator()(Backend* backend) const;
};
using BackendHandle = std::unique_ptr<Backend, BackendDeleter>;

// Starts the toolkit; fails when there is no display.
Result<BackendHandle> start_backend(int& argc, char**& argv, const LaunchOptions& options);

// The backend's portable state; its command handler is set here before the window opens.
ShellState& shell_state(Backend& backend);

// The facilities of the toolkit, registered at start-up in this order; the channel facility is the
// portable open_channel_facility.
decltype(Facilities::copy_text) clipboard_facility(Backend& backend);
decltype(Facilities::save_file) dialog_facility(Backend& backend);
decltype(Facilities::open_url) url_opener_facility(Backend& backend);

// Opens the window with the page and runs the event loop until the window is closed.
Result<Done> run_window(Backend& backend, const ShellContext& context);

}  // namespace korvo::shell
