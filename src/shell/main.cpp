// korvo37-ip-scanner: the desktop window. Registers the facilities, the scan state and the
// dispatcher, builds the application context on a thread with a large stack, and runs the window
// until it is closed.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/runtime/runtime.hpp"
#include "core/commands/dispatcher.hpp"
#include "shell/constants.hpp"
#include "shell/embedded_file.hpp"
#include "shell/large_stack_thread.hpp"
#include "shell/shell.hpp"
#include "shell/shell_context.hpp"

namespace {

[[noreturn]] void stop(std::string_view message) {
    // A string_view need not end in a null character, so its length goes along as the precision,
    // which printf expects as an int.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(EXIT_FAILURE);
}

[[noreturn]] void stop_running(std::string_view cause) {
    stop(std::string(korvo::shell::run_failure) + ": " + std::string(cause));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvo;
    // getenv needs null-terminated names, which the std::string copies guarantee.
    const std::string save_dir_variable(shell::automation_save_dir_variable);
    const std::string state_dir_variable(shell::automation_state_dir_variable);
    // Parsed before start_backend, which takes argc and argv by reference and so could change
    // them.
    const auto options = shell::parse_launch_options(argc, argv, std::getenv(save_dir_variable.c_str()),
                                                     std::getenv(state_dir_variable.c_str()));
    auto started = shell::start_backend(argc, argv, options);
    if (!started) {
        stop_running(started.error().message);
    }
    auto backend = std::move(started).value();
    auto runtime = start_runtime();

    Facilities facilities;
    facilities.copy_text = shell::clipboard_facility(*backend);
    facilities.save_file = shell::dialog_facility(*backend);
    facilities.open_url = shell::url_opener_facility(*backend);
    facilities.open_channel = shell::open_channel_facility(shell::shell_state(*backend));
    // Commands get the runtime's executor through app, so app is built once the runtime exists.
    AppContext app{.facilities = std::move(facilities), .scan_state = {}, .runtime = runtime->context.get_executor()};
    // The handler holds app by reference, so app has to outlive every call the window hands over.
    // It is set before run_window, which is when calls can begin to arrive.
    shell::shell_state(*backend).handler = [&app](std::string name, nlohmann::json args, CommandAnswer answer) {
        dispatch(app, name, std::move(args), std::move(answer));
    };

    // Empty until the work has run on the other thread. That thread is waited for, so the lambda
    // may refer to this local and the result is read below without a lock.
    std::optional<Result<shell::ShellContext>> built;
    const bool ran = shell::run_on_thread_with_stack(window::context_thread_stack, [&built] {
        built = shell::build_shell_context(shell::page_files(), shell::icon_files());
    });
    // Tested before built is dereferenced: without the thread the work never ran and built is
    // still empty.
    if (!ran) {
        stop(shell::stack_thread_failure);
    }
    if (!*built) {
        stop_running(built->error().message);
    }
    // Refers into built, which therefore has to stay alive and unchanged until run_window returns.
    const auto& context = built->value();

    // The result is held rather than acted on at once, so the runtime is stopped on the failure
    // path too, before the process exits.
    const auto result = shell::run_window(*backend, context);
    // Scans still running end with the window; their tasks must stop before the window's state goes.
    runtime.reset();
    if (!result) {
        stop_running(result.error().message);
    }
    return EXIT_SUCCESS;
}
