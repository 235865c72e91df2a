// korvo37-scan: the scanner without a window. Every subcommand goes through the same command
// dispatcher as the page, on the same runtime.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/constants.hpp"
#include "base/runtime/runtime.hpp"
#include "cli/call_command.hpp"
#include "cli/console.hpp"
#include "cli/constants.hpp"
#include "cli/headless_facilities.hpp"
#include "cli/people_commands.hpp"
#include "cli/usage.hpp"

namespace korvo::cli {
namespace {

struct Subcommand {
    std::string_view name;
    std::string_view synopsis;  // one line of the usage text, after the program name
    int (*run)(AppContext& app, const std::vector<std::string>& args);  // the arguments after the name
};

int run_adapters(AppContext& app, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return usage_error("adapters takes no arguments");
    }
    return adapters_command(app);
}

constexpr Subcommand subcommands[] = {
    {"adapters", "adapters", run_adapters},
    {"scan", "scan [START [END]] [--adapter IP] [--listen] [--json] [--csv FILE]", scan_command},
    {"call", call_synopsis, call_command},
};

constexpr std::string_view program = "korvo37-scan";

void print_usage(std::ostream& out) {
    out << "usage: " << program << " <subcommand> [arguments]\n";
    for (const Subcommand& subcommand : subcommands) {
        out << "       " << program << ' ' << subcommand.synopsis << '\n';
    }
    out << "       " << program << " --help | --version\n";
}

int run_subcommand(const Subcommand& subcommand, const std::vector<std::string>& args) {
    auto runtime = start_runtime();
    AppContext app{headless_facilities(), {}, runtime->context.get_executor()};
    const int status = subcommand.run(app, args);
    // Tasks still running (late identifications, listening) end with the runtime, while the context
    // they use still exists.
    runtime.reset();
    return status;
}

int run(const std::vector<std::string>& argv) {
    if (argv.size() < 2) {
        return usage_error("a subcommand is needed");
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        print_usage(std::cout);
        return headless::exit_ok;
    }
    if (first == "--version") {
        std::cout << product::version << '\n';
        return headless::exit_ok;
    }
    for (const Subcommand& subcommand : subcommands) {
        if (subcommand.name == first) {
            return run_subcommand(subcommand, std::vector<std::string>(argv.begin() + 2, argv.end()));
        }
    }
    return usage_error("unknown subcommand \"" + std::string(first) + "\"");
}

}  // namespace

int usage_error(std::string_view message) {
    std::cerr << program << ": " << message << '\n';
    print_usage(std::cerr);
    return headless::exit_usage;
}

}  // namespace korvo::cli

int main(int argc, char** argv) {
    korvo::cli::prepare_console();
    return korvo::cli::run(korvo::cli::command_line(argc, argv));
}
