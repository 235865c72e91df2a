// korvo37-scan: the scanner without a window. Every subcommand goes through the same command
// dispatcher as the page, on the same runtime.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/constants.hpp"
#include "base/runtime/runtime.hpp"
#include "cli/adapters_command.hpp"
#include "cli/call_command.hpp"
#include "cli/console.hpp"
#include "cli/constants.hpp"
#include "cli/headless_facilities.hpp"
#include "cli/scan_command.hpp"
#include "cli/usage.hpp"

namespace korvo::cli {
namespace {

// One row of the dispatch table; run returns the process's exit status.
struct Subcommand {
    std::string_view name;
    int (*run)(AppContext& app, const std::vector<std::string>& args);  // the arguments after the name
};

// Adapts adapters_command, which takes no arguments, to the table's signature and refuses any
// argument given.
int run_adapters(AppContext& app, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return usage_error("adapters", args.front().starts_with("-") ? "unknown option " + in_quotes(args.front())
                                                                     : "adapters takes no arguments");
    }
    return adapters_command(app);
}

// Their help texts are in usage.cpp, under the same names.
constexpr Subcommand subcommands[] = {
    {"adapters", run_adapters},
    {"scan", scan_command},
    {"call", call_command},
};

// Starts the runtime only for a real subcommand, so help, version and usage errors never pay for
// it.
int run_subcommand(const Subcommand& subcommand, const std::vector<std::string>& args) {
    auto runtime = start_runtime();
    // The context borrows the runtime's executor, so the runtime has to be started first.
    AppContext app{headless_facilities(), {}, runtime->context.get_executor()};
    const int status = subcommand.run(app, args);
    // Tasks still running (late identifications, listening) end with the runtime, while the context
    // they use still exists.
    runtime.reset();
    return status;
}

// `korvo37-scan help [COMMAND]`
int run_help(const std::vector<std::string>& args) {
    if (args.empty()) {
        print_overview(std::cout);
        return headless::exit_ok;
    }
    // Null stands for both a wrong number of arguments and an unknown name; the size check below
    // picks the message.
    const CommandHelp* help = args.size() == 1 ? find_help(args.front()) : nullptr;
    if (help == nullptr) {
        return usage_error(
            "help", args.size() == 1 ? "unknown command " + in_quotes(args.front()) : "help takes one command name");
    }
    print_help(std::cout, *help);
    return headless::exit_ok;
}

// Matches the first argument against the global options, then help, then the table, and returns
// the exit status.
int run(const std::vector<std::string>& argv) {
    if (argv.size() < 2) {
        return usage_error("", "a command is needed");
    }
    const std::string_view first = argv[1];
    // The size check above makes begin() + 2 valid; with a command and nothing after it, rest is
    // empty.
    const std::vector<std::string> rest(argv.begin() + 2, argv.end());
    if (first == "--help" || first == "-h") {
        print_overview(std::cout);
        return headless::exit_ok;
    }
    if (first == "--version") {
        std::cout << product::version << '\n';
        return headless::exit_ok;
    }
    if (first == "help") {
        return run_help(rest);
    }
    for (const Subcommand& subcommand : subcommands) {
        if (subcommand.name == first) {
            // Asked before the subcommand parses its arguments, so a help request starts neither a
            // runtime nor a scan.
            if (asks_for_help(rest)) {
                // The result is dereferenced unchecked: a table entry without a help text of the
                // same name would dereference null here.
                print_help(std::cout, *find_help(subcommand.name));
                return headless::exit_ok;
            }
            return run_subcommand(subcommand, rest);
        }
    }
    // Reached only when nothing matched; the dash merely decides whether the message speaks of an
    // option or a command.
    if (first.starts_with("-")) {
        return usage_error("", "unknown option " + in_quotes(first));
    }
    return usage_error("", "unknown command " + in_quotes(first));
}

}  // namespace

}  // namespace korvo::cli

// The console is set up before anything can be printed, since even usage errors and help write to
// it.
int main(int argc, char** argv) {
    korvo::cli::prepare_console();
    return korvo::cli::run(korvo::cli::command_line(argc, argv));
}
