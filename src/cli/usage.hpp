#pragma once
// The usage texts of korvo37-scan and its commands, and how errors are reported: every error is
// one line on stderr that begins with "korvo37-scan: ".

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::cli {

inline constexpr std::string_view program = "korvo37-scan";

struct CommandHelp {
    std::string_view name;
    std::string_view summary;   // one line in the overview
    std::string_view synopsis;  // the usage line, after the program name
    std::string_view text;      // what it does, its arguments and every option
};

// Every command, in the overview's order.
std::span<const CommandHelp> command_helps();
const CommandHelp* find_help(std::string_view name);

// The top-level help: the usage line, the commands with one line each, the options.
void print_overview(std::ostream& out);
// A command's usage line and its text.
void print_help(std::ostream& out, const CommandHelp& help);

// Whether the arguments of a command ask for its help (-h or --help among them).
bool asks_for_help(const std::vector<std::string>& args);

// "korvo37-scan: <message>" on stderr; a message may quote a file's or a unit's text, so it is
// shown as terminal_safe writes it.
void print_error(std::string_view message);

// Prints the error, the command's usage line (the overview's with an empty command) and where its
// help is; returns the usage exit status.
int usage_error(std::string_view command, std::string_view message);

// The text as an error names a value: between double quotes.
std::string in_quotes(std::string_view text);

}  // namespace korvo::cli
