/*
 * Keeps the help of every command in one constant table and prints it whole or in part: the
 * overview takes each entry's name and summary, a command's help its synopsis and text, and a
 * usage error only the synopsis, below the error itself. Lookups hand out pointers into that
 * table, so nothing is copied or freed. Help goes to the stream the caller gives, while errors go
 * to stderr and stay out of piped output.
 */
#include "cli/usage.hpp"

#include <algorithm>
#include <iostream>

#include "cli/constants.hpp"
#include "cli/display_width.hpp"

namespace korvo::cli {
namespace {

// The order here is the order of the overview. Each entry holds name, summary, synopsis and text,
// in that order; the synopsis leaves out the program name, which the printing functions put before
// it, and the text ends with its own newline because print_help adds none. Names must differ,
// since a lookup stops at the first match.
constexpr CommandHelp helps[] = {
    {"adapters", "list the network adapters and the range each suggests", "adapters",
     "Prints the usable network adapters of this computer, best first: name, address and prefix\n"
     "length, suggested range and a note.\n"
     "\n"
     "Options:\n"
     "  -h, --help      print this help\n"},
    {"scan", "find the units on the network and print them as a table",
     "scan [START [END]] [--adapter IP] [--listen] [--no-discovery] [--json] [--csv FILE|-] [--xlsx FILE] "
     "[--compare FILE]",
     "Finds ORB and Spire units by SSDP discovery on every suitable adapter and, with START, by\n"
     "checking every address of the range. Units are printed as they are found, then as a table\n"
     "sorted by address, then one sentence that sums the scan up.\n"
     "\n"
     "Arguments:\n"
     "  START           a start address (192.168.1.10), a network (192.168.1.0/24), a whole\n"
     "                  range (192.168.1.10-50, 192.168.1.10-192.168.2.20), or several of these\n"
     "                  separated by commas in one argument (\"10.77.0.10-14, 10.78.0.0/24\");\n"
     "                  overlapping parts are checked once, at most 65536 addresses in all\n"
     "  END             the last address (192.168.1.50) or only its last octet (50)\n"
     "\n"
     "Options:\n"
     "  --adapter IP    the adapter with this address, one of those \"korvo37-scan adapters\"\n"
     "                  lists; a virtual or VPN adapter is searched only when chosen so\n"
     "  --listen        after the scan, listen for units still starting up, for 30 minutes\n"
     "  --no-discovery  no SSDP search: only the addresses of START are checked, as after\n"
     "                  rebooting a few units\n"
     "  --json          print every event and the summary as JSON lines instead of text\n"
     "  --csv FILE      save the units as a CSV file; the path is checked before the scan\n"
     "                  starts; with \"-\" the CSV goes to standard output and the text to\n"
     "                  standard error\n"
     "  --xlsx FILE     save the units as an Excel workbook, every cell as text, with a\n"
     "                  second sheet that records the scan; checked before the scan too\n"
     "  --compare FILE  mark each unit against a list saved earlier as CSV or workbook: new,\n"
     "                  firmware or address changed, unchanged; units no longer found are\n"
     "                  listed as missing; the table, the CSV and the workbook get a Change\n"
     "                  column; with --json, a last line of type \"comparison\" gives each\n"
     "                  unit's change, the missing units and the counts\n"
     "  -h, --help      print this help\n"
     "\n"
     "Ctrl+C stops the scan, prints what was found and ends with status 130; a second Ctrl+C\n"
     "ends at once. Exit status: 0 units found, 3 none, 1 the scan could not start or the file\n"
     "could not be written, 2 the command line was not understood.\n"},
    {"call", "make one call of the window's command interface, printed as JSON lines",
     "call [--save-as PATH | --save-dir DIR] COMMAND [JSON | - | @FILE]",
     "Calls COMMAND as the window's page calls it and prints one {\"event\": ...} line per event\n"
     "of a scan, then {\"ok\": VALUE} or {\"error\": \"MESSAGE\"}.\n"
     "\n"
     "Arguments:\n"
     "  COMMAND         list_adapters, plan_range, start_scan, stop_scan, export_csv,\n"
     "                  compare_list, copy_text or open_unit\n"
     "  JSON            the command's arguments as one JSON object; {} when left out\n"
     "  -               read the JSON object from standard input\n"
     "  @FILE           read the JSON object from FILE\n"
     "\n"
     "Options:\n"
     "  --save-as PATH  export_csv saves to PATH\n"
     "  --save-dir DIR  export_csv saves into DIR under the name it suggests; without either\n"
     "                  option its save is cancelled and it answers null\n"
     "  -h, --help      print this help\n"
     "\n"
     "A scan that goes on listening prints events until listening ends or Ctrl+C stops it.\n"
     "Exit status: 0 after ok, 1 after error, 2 the command line was not understood.\n"},
    {"help", "print the help of a command", "help [COMMAND]",
     "Prints the help of COMMAND, or without it the list of commands.\n"},
};

}  // namespace

// The span refers to the constant table, so it stays valid for the whole run.
std::span<const CommandHelp> command_helps() {
    return helps;
}

// Compares the whole name, case included: "scan" is found, "Scan" and "sca" are not. An unknown or
// empty name gives nullptr, which callers must check before use.
const CommandHelp* find_help(std::string_view name) {
    const auto found = std::find_if(std::begin(helps), std::end(helps), [&](const auto& h) { return h.name == name; });
    // The table is a plain array, so the iterator found is already a pointer to the entry and can
    // be returned as it is.
    return found == std::end(helps) ? nullptr : found;
}

void print_overview(std::ostream& out) {
    out << "usage: " << program << " COMMAND [ARGUMENTS]\n"
        << "\nFinds the ORB and Spire units of Korvo 37 on the local network, without a window.\n"
        << "\nCommands:\n";
    for (const CommandHelp& help : helps) {
        // Pads the name to a column of ten: "scan" gets 6 spaces, "adapters" 2. A name may have at
        // most 10 characters, because the subtraction is unsigned and a longer one would wrap to a
        // huge count; at exactly 10 the summary would follow without a space.
        out << "  " << help.name << std::string(10 - help.name.size(), ' ') << help.summary << '\n';
    }
    out << "\nOptions:\n"
        << "  -h, --help      print this help\n"
        << "  --version       print the version\n"
        << "\nRun \"" << program << " help COMMAND\" or \"" << program << " COMMAND --help\" for its options.\n";
}

void print_help(std::ostream& out, const CommandHelp& help) {
    // No newline is added at the end, as the text brings its own.
    out << "usage: " << program << ' ' << help.synopsis << "\n\n" << help.text;
}

bool asks_for_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

void print_error(std::string_view message) {
    // Only the message is passed through terminal_safe; the program name before it is a constant.
    std::cerr << program << ": " << terminal_safe(message) << '\n';
}

// For "scan" this prints the error, the usage line of scan and a pointer to "help scan". The
// command may be empty or unknown, for errors that come before a command is recognised: no entry
// matches then, and the general usage line is printed instead.
int usage_error(std::string_view command, std::string_view message) {
    print_error(message);
    const CommandHelp* help = find_help(command);
    if (help == nullptr) {
        std::cerr << "usage: " << program << " COMMAND [ARGUMENTS]\n"
                  << "Run \"" << program << " --help\" for the commands.\n";
    } else {
        std::cerr << "usage: " << program << ' ' << help->synopsis << '\n'
                  << "Run \"" << program << " help " << help->name << "\" for its options.\n";
    }
    // Returned rather than passed to exit, so that a caller can report the error and hand on the
    // status in one return statement.
    return headless::exit_usage;
}

// Quotes inside the text are not escaped, so the result is for people to read, not for a parser.
std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace korvo::cli
