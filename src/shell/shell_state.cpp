/*
 * Builds the save and channel facilities on one ShellState, which they hold by reference and which
 * must outlive them, and loads and stores the window's placement.
 */
#include "shell/shell_state.hpp"

#include <utility>

#include "shell/bridge_call.hpp"

namespace korvo::shell {

decltype(Facilities::save_file) save_file_facility(ShellState& state, ShowSaveDialog show) {
    return [&state, show = std::move(show)](SaveDialogRequest request, std::function<void(SaveDialogAnswer)> done) {
        if (state.options.automation_save_dir) {
            // Here done runs on the caller's thread, before the facility returns.
            done(*state.options.automation_save_dir / request.suggested_name);
            return;
        }
        // show is copied because the facility may be called again; the lambda is mutable so that
        // done can be moved out.
        post(state.queue, [show, request = std::move(request), done = std::move(done)]() mutable {
            show(request, std::move(done));
        });
    };
}

std::optional<WindowPlacement> saved_placement(const ShellState& state) {
    return state.placement_file ? read_placement(*state.placement_file) : std::nullopt;
}

void keep_placement(const ShellState& state) {
    if (state.placement_file) {
        write_placement(*state.placement_file, state.placement);
    }
}

decltype(Facilities::open_channel) open_channel_facility(ShellState& state) {
    return [&state](std::uint64_t id) {
        // run_script is looked up at each delivery, so this facility can be made before the
        // backend sets it.
        return open_channel(state.channels, state.queue, id,
                            [&state](const ChannelMessage& message) { state.run_script(delivery_script(message)); });
    };
}

}  // namespace korvo::shell
