/*
 * Runs the scanner binary as a separate process and checks what its caller sees: both output
 * streams, the exit status and the files written. Plain invocations go through run_scanner; tests
 * that need a shell, a memory limit, a network namespace or a signal build a ScannerProcess and
 * collect its result with finish. A call answers with one JSON line holding ok or error, which a
 * scan precedes with event lines. The exit status is 0 for ok, 1 for error and 2 for a usage
 * error, which goes to standard error instead.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/common/ipv4.hpp"
#include "core/commands/device_json.hpp"
#include "scanner_process.hpp"
#include "support/netns.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// The empty end leaves the range to the /24 in start, which gives 254 hosts, .1 to .254, without
// the network and broadcast addresses.
const std::string plan_24 = R"({"start":"192.168.1.0/24","end":""})";

// Gives a test a fresh directory of its own and removes it with all its contents when the test's
// scope ends, also when an ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // path's constant text.
        std::string pattern = (fs::temp_directory_path() / "korvo-cli-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps the bytes as they are, which matters for the CR LF and byte order mark checks.
// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses each line on its own. For "1\n2\n" begin ends at 4, the size of the text; anything after
// the last line break leaves begin short of the size and is reported, not returned.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        // With exceptions turned off, a line that is not JSON becomes a discarded value, and it is
        // a later at() on it that throws.
        lines.push_back(json::parse(out.substr(begin, end - begin), nullptr, false));
    }
    EXPECT_EQ(begin, out.size()) << "output does not end with a line break: " << out;
    return lines;
}

// The scanner inside a network namespace of the test's own.
ScannerProcess scanner_in(const NetNamespace& ns, const std::vector<std::string>& args) {
    // ip netns exec enters the namespace and then execs the command in its own place, so the
    // scanner keeps the process id that was started.
    std::vector<std::string> argv = {"ip", "netns", "exec", ns.name, KORVO_SCAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return ScannerProcess(argv);
}

// Builds the expected line with the JSON library, so that paths and quotes in the value are
// escaped as dump escapes them: key ok with value a.csv gives {"ok":"a.csv"} and a line break.
std::string line_of(const char* key, const json& value) {
    return json::object({{key, value}}).dump() + "\n";
}

// Tells the answer from an event by the start of the line, without parsing it. It serves as the
// predicate while a scan is still printing events.
bool is_answer(const std::string& line) {
    return line.starts_with("{\"ok\":") || line.starts_with("{\"error\":");
}

TEST(Cli, PlanRangeAnswersExactlyOneLine) {
    const auto run = run_scanner({"call", "plan_range", plan_24});
    // Comparing the whole string also checks key order, spacing and the single line break, which a
    // parsed comparison would hide.
    EXPECT_EQ(run.out,
              "{\"ok\":{\"first\":\"192.168.1.1\",\"last\":\"192.168.1.254\",\"count\":254,\"parts\":[\"192.168.1.0/"
              "24\"]}}\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);

    // A start of nothing but white space with an empty end is no range at all: the answer is null
    // under ok, not an error.
    EXPECT_EQ(run_scanner({"call", "plan_range", R"({"start":" ","end":""})"}).out, "{\"ok\":null}\n");
    EXPECT_EQ(run_scanner({"call", "stop_scan"}).out, "{\"ok\":null}\n");  // the object defaults to {}
}

TEST(Cli, ErrorAnswersEndWithStatusOne) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"call", "Start_Scan"}, R"({"error":"Command Start_Scan not found"})"},
        {{"call", "plan_range", R"({"start":"192.168.1.0/24"})"},
         R"({"error":"invalid args `end` for command `plan_range`: command plan_range missing required key end"})"},
        {{"call", "plan_range", R"({"start":"192.168.1.10","end":"5"})"},
         R"({"error":"The end address must not come before the start address."})"},
        {{"call", "copy_text", R"({"text":"192.168.1.20"})"},
         R"({"error":"Could not copy: no clipboard in the headless scanner"})"},
        {{"call", "open_unit", R"({"ip":" 192.168.1.20"})"}, R"({"error":"Not an IP address:  192.168.1.20"})"},
        // The scanner supplies onEvent itself; a refused range starts nothing.
        {{"call", "start_scan", R"({"start":"192.168.1.10","end":"5","adapter":null,"listen":false})"},
         R"({"error":"The end address must not come before the start address."})"},
        {{"call", "start_scan", R"({"start":"","end":"","listen":"true"})"},
         R"({"error":"invalid args `listen` for command `start_scan`: type must be boolean, but is string"})"},
        {{"call", "start_scan", R"({"start":"","end":"","listen":false,"onEvent":5})"},
         R"({"error":"invalid args `onEvent` for command `start_scan`: no event channel with id 5"})"},
    };
    for (const auto& c : cases) {
        const auto run = run_scanner(c.args);
        EXPECT_EQ(run.out, c.out + "\n") << c.args.at(1);
        EXPECT_EQ(run.exit_code, 1) << c.args.at(1);
    }
}

TEST(Cli, UsageErrorsNameWhatWasWrongAndTheCommandsUsage) {
    const std::string call_usage =
        "usage: korvo37-scan call [--save-as PATH | --save-dir DIR] COMMAND [JSON | - | @FILE]";
    const std::string overview_usage = "usage: korvo37-scan COMMAND [ARGUMENTS]";
    // The usage line belongs to the level that refused the arguments: an unknown command gets the
    // overview's, "help frob" that of help, and a bad option after call that of call.
    const struct {
        std::vector<std::string> args;
        std::string error;  // the first line of stderr
        std::string usage;  // the usage line that follows it
    } cases[] = {
        {{}, "a command is needed", overview_usage},
        {{"scan-all"}, "unknown command \"scan-all\"", overview_usage},
        {{"--verbose"}, "unknown option \"--verbose\"", overview_usage},
        {{"Call", "plan_range"}, "unknown command \"Call\"", overview_usage},
        {{"help", "frob"}, "unknown command \"frob\"", "usage: korvo37-scan help [COMMAND]"},
        {{"call"}, "call needs a command name", call_usage},
        {{"call", "plan_range", "not json"}, "the arguments must be one JSON object, not not json", call_usage},
        {{"call", "plan_range", "[1,2]"}, "the arguments must be one JSON object, not [1,2]", call_usage},
        {{"call", "plan_range", "{\"start\":\"10.0.0.1\xFF\",\"end\":\"\"}"},
         "the arguments are not valid UTF-8 text; JSON is read as UTF-8",
         call_usage},
        {{"call", "plan_range", "{}", "{}"}, "call takes a command name and one JSON object, not \"{}\"", call_usage},
        {{"call", "--save-as"}, "--save-as needs a path", call_usage},
        {{"call", "--save-as", "a.csv", "--save-dir", "/tmp", "export_csv"},
         "--save-as and --save-dir exclude each other",
         call_usage},
        {{"call", "--verbose", "plan_range"}, "unknown option \"--verbose\"", call_usage},
        {{"call", "plan_range", "-x"}, "unknown option \"-x\"", call_usage},
        {{"call", "plan_range", "@/nonexistent/args.json"},
         "cannot read \"/nonexistent/args.json\": No such file or directory (os error 2)",
         call_usage},
        {{"adapters", "--all"}, "unknown option \"--all\"", "usage: korvo37-scan adapters"},
    };
    for (const auto& c : cases) {
        const auto run = run_scanner(c.args);
        // back() on an empty vector is undefined, and the first row has no arguments.
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(run.exit_code, 2) << shown;
        // Standard output must stay empty, so that a program reading answers from it never meets a
        // usage message.
        EXPECT_EQ(run.out, "") << shown;
        // Only the first two lines are fixed; more text may follow them.
        EXPECT_TRUE(run.err.starts_with("korvo37-scan: " + c.error + "\n" + c.usage + "\n")) << run.err;
    }
}

TEST(Cli, VersionAndHelp) {
    const auto version = run_scanner({"--version"});
    EXPECT_EQ(version.out, "2.0.0\n");
    EXPECT_EQ(version.exit_code, 0);

    // The overview lists every command on a line of its own.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const auto help = run_scanner(args);
        EXPECT_TRUE(help.out.starts_with("usage: korvo37-scan COMMAND [ARGUMENTS]\n")) << help.out;
        for (const char* command : {"adapters", "scan", "call", "help"}) {
            // The pattern wants a line break, two blanks, the name, at least one more blank and a
            // lower-case letter, so a command merely mentioned in running text does not count as
            // listed.
            EXPECT_TRUE(std::regex_search(help.out, std::regex("\n  " + std::string(command) + " +[a-z].*\n")))
                << command << " in " << help.out;
        }
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.exit_code, 0);
    }

    // A command's help, asked for either way, describes every option it takes.
    const struct {
        std::string command;
        std::vector<std::string> options;
    } commands[] = {
        {"adapters", {"-h, --help"}},
        {"scan", {"--adapter IP", "--listen", "--json", "--csv FILE", "--compare FILE", "-h, --help"}},
        {"call", {"--save-as PATH", "--save-dir DIR", "-", "@FILE", "-h, --help"}},
    };
    for (const auto& c : commands) {
        const auto asked = run_scanner({"help", c.command});
        EXPECT_EQ(asked.exit_code, 0);
        EXPECT_TRUE(asked.out.starts_with("usage: korvo37-scan " + c.command)) << asked.out;
        for (const auto& option : c.options) {
            // The option at the start of a line, then its description.
            const std::string line_start = "\n  " + option + " ";
            const auto at = asked.out.find(line_start);
            // A miss has to end the test here, because the search below starts from this position.
            ASSERT_NE(at, std::string::npos) << option << " in " << asked.out;
            // Only blanks are skipped, so an option without a description stops at the line break,
            // which the next check refuses.
            const auto description = asked.out.find_first_not_of(' ', at + line_start.size());
            EXPECT_NE(asked.out[description], '\n') << option;
        }
        for (const char* flag : {"--help", "-h"}) {
            const auto run = run_scanner({c.command, flag});
            // The flag must print exactly what the help command printed, so the option checks
            // above hold for all the spellings.
            EXPECT_EQ(run.out, asked.out) << c.command << ' ' << flag;
            EXPECT_EQ(run.exit_code, 0);
        }
    }
}

// Arguments too large for a command line come from standard input or a file; a key given twice is
// refused before the call, in the words of the command's own refusals.
TEST(Cli, ArgumentsFromStandardInputOrAFile) {
    TempDir dir;
    const fs::path args_file = dir.path / "args.json";
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before the scanner opens it.
    std::ofstream(args_file) << R"({"start": "10.0.0.0/30", "end": ""})";
    // A /30 holds four addresses; without the first and the last, .1 and .2 remain, hence the
    // count of 2.
    const std::string answer =
        "{\"ok\":{\"first\":\"10.0.0.1\",\"last\":\"10.0.0.2\",\"count\":2,\"parts\":[\"10.0.0.0/30\"]}}\n";
    EXPECT_EQ(run_scanner({"call", "plan_range", "@" + args_file.string()}).out, answer);
    // The binary arrives as $0 and the file as $1, so neither path has to be quoted within the
    // script. exec puts the scanner in the shell's place, so the exit status read below is its
    // own.
    ScannerProcess piped(
        {"sh", "-c", std::string("exec \"$0\" call plan_range - < \"$1\""), KORVO_SCAN_BIN, args_file.string()});
    const auto from_stdin = piped.finish(30s);
    EXPECT_EQ(from_stdin.out, answer);
    EXPECT_EQ(from_stdin.exit_code, 0);

    // The first row repeats a key inside a device, the second at the top level. The error names
    // the argument concerned and then the repeated field, which are the same in the second row.
    const struct {
        std::string args;
        std::string error;
    } repeats[] = {
        {R"({"devices":[{"key":"a","mac":"02:4B:37:00:00:0A","mac":"x"}],"fileName":"a.csv"})",
         "invalid args `devices` for command `export_csv`: duplicate field `mac`"},
        {R"({"devices":[],"fileName":"a.csv","fileName":"b.csv"})",
         "invalid args `fileName` for command `export_csv`: duplicate field `fileName`"},
    };
    for (const auto& c : repeats) {
        std::ofstream(args_file, std::ios::trunc) << c.args;
        const auto run = run_scanner({"call", "--save-dir", dir.path.string(), "export_csv", "@" + args_file.string()});
        EXPECT_EQ(run.out, line_of("error", c.error));
        EXPECT_EQ(run.exit_code, 1);
        // a.csv is the name that either row would save under if its first fileName were taken, so
        // its absence shows that the refusal came before any export.
        EXPECT_FALSE(fs::exists(dir.path / "a.csv"));
    }
}

// Sanitizers reserve more address space than the limit below leaves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by these macros, Clang through __has_feature. Both definitions have
// the same value, so a compiler that offers both meets no conflicting redefinition.
#define KORVO_SANITIZED 1
#endif

// Arguments larger than the memory left are answered, not a crash and not a hang.
TEST(Cli, ArgumentsLargerThanTheMemoryLeftAreAnswered) {
#ifdef KORVO_SANITIZED
    // The skip returns from the test body, so nothing below runs in a sanitizer build.
    GTEST_SKIP() << "the address-space limit leaves a sanitizer no room";
#endif
    TempDir dir;
    const fs::path args_file = dir.path / "large.json";
    // The file holds 80 MiB of blanks (83886080 bytes) and the limit below is 100 MiB (104857600).
    // One copy of the text would leave at most 20 MiB for the program, its libraries and
    // everything else.
    std::ofstream(args_file, std::ios::binary) << std::string(std::size_t{80} << 20, ' ');
    // prlimit sets the limit on itself and then execs the scanner, which inherits it; the test
    // process keeps its own.
    ScannerProcess limited({"prlimit", "--as=" + std::to_string(std::size_t{100} << 20), KORVO_SCAN_BIN, "call",
                            "compare_list", "@" + args_file.string()});
    const auto starved = limited.finish(60s);
    EXPECT_EQ(starved.out, line_of("error", "There is not enough memory to read the arguments."));
    EXPECT_EQ(starved.exit_code, 1) << starved.err;
}

TEST(Cli, ExportOfTheLargestScanGoesThroughStandardInput) {
    TempDir dir;
    const fs::path args_file = dir.path / "devices.json";
    {
        std::ofstream out(args_file);
        out << R"({"fileName":"all.csv","devices":[)";
        for (std::uint32_t i = 0; i < 65536; ++i) {
            Device unit{.key = "k" + std::to_string(i),
                        .ips = {Ipv4{make_ipv4(10, 0, 0, 0).value + i}},
                        .product = Product::Spire,
                        .firmware = "3.1",
                        .status = "OK"};
            // The comma goes before each device but the first, which keeps the array valid JSON
            // without a trailing comma. The step from ordered_json to json sorts the keys, which
            // does not matter to a reader that looks them up by name.
            out << (i == 0 ? "" : ",") << json(ordered_json(unit)).dump();
        }
        out << "]}";
    }
    // So many devices make several megabytes of JSON, while Linux allows a single argument 128
    // KiB. The directory is $1 here and the input file $2.
    ScannerProcess piped({"sh", "-c", std::string("exec \"$0\" call --save-dir \"$1\" export_csv - < \"$2\""),
                          KORVO_SCAN_BIN, dir.path.string(), args_file.string()});
    const auto run = piped.finish(300s);
    EXPECT_EQ(run.out, line_of("ok", (dir.path / "all.csv").string()));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string csv = read_all(dir.path / "all.csv");
    // One line for the header and one for each of the 65536 devices.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 65537);
    // The MAC address and the interface were never set and stay as empty columns, hence the three
    // commas in a row.
    EXPECT_TRUE(csv.ends_with("Spire,10.0.255.255,,,3.1,OK\r\n")) << csv.substr(csv.size() - 100);
}

TEST(Cli, ExportCsvSavesWhereTheOptionsSay) {
    TempDir dir;
    Device unit{.key = "02:4B:37:00:00:0A",
                .mac = parse_mac("02:4B:37:00:00:0A"),
                .ips = {make_ipv4(10, 77, 0, 10)},
                .interface = "eth0",
                .product = Product::Orb,
                .firmware = "=1+2",
                .status = "OK"};
    const std::string args =
        json{{"devices", json::array({json(ordered_json(unit))})}, {"fileName", "Korvo 37 units 2025-03-07.csv"}}
            .dump();
    // The firmware =1+2 comes out with a quote before it, because a spreadsheet would take a cell
    // that starts with an equals sign for a formula. The file opens with the UTF-8 byte order
    // mark, EF BB BF, and its lines end in CR LF.
    const std::string content =
        "\xEF\xBB\xBFProduct,IP Address,MAC Address,Interface,Firmware,Status\r\n"
        "ORB,10.77.0.10,02:4B:37:00:00:0A,eth0,'=1+2,OK\r\n";

    // --save-as names the file itself, so the fileName among the arguments has no effect on where
    // it goes.
    const fs::path chosen = dir.path / "chosen.csv";
    const auto saved_as = run_scanner({"call", "--save-as", chosen.string(), "export_csv", args});
    EXPECT_EQ(saved_as.out, line_of("ok", chosen.string()));
    EXPECT_EQ(saved_as.exit_code, 0);
    EXPECT_EQ(read_all(chosen), content);

    // --save-dir gives only the folder and takes the name from fileName. The option stands after
    // the JSON here, so options are accepted behind the command as well as before it.
    const auto saved_in = run_scanner({"call", "export_csv", args, "--save-dir", dir.path.string()});
    const fs::path suggested = dir.path / "Korvo 37 units 2025-03-07.csv";
    EXPECT_EQ(saved_in.out, line_of("ok", suggested.string()));
    EXPECT_EQ(read_all(suggested), content);

    // Both files have to go first, so that an empty directory can show that the next call wrote
    // nothing.
    fs::remove(chosen);
    fs::remove(suggested);
    // With neither option there is no place to save to. That counts as a cancelled save: null
    // under ok, and status 0.
    const auto cancelled = run_scanner({"call", "export_csv", args});
    EXPECT_EQ(cancelled.out, "{\"ok\":null}\n");
    EXPECT_EQ(cancelled.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(dir.path));

    // The parent folder does not exist and is not created, so the save fails and the answer
    // carries the system's error for the full path.
    const fs::path nowhere = dir.path / "missing" / "x.csv";
    const auto failed = run_scanner({"call", "--save-as", nowhere.string(), "export_csv", args});
    EXPECT_EQ(failed.out,
              line_of("error", "Could not save " + nowhere.string() + ": No such file or directory (os error 2)"));
    EXPECT_EQ(failed.exit_code, 1);

    // The workbook needs no temporary folder: it is made beside the file saved.
    const fs::path book = dir.path / "units.xlsx";
    // TMPDIR names a folder that does not exist, so an export that relied on it would fail here.
    const auto workbook = run_scanner({"call", "--save-as", book.string(), "export_csv", args},
                                      {"TMPDIR=" + (dir.path / "nowhere").string()});
    EXPECT_EQ(workbook.out, line_of("ok", book.string()));
    EXPECT_EQ(workbook.exit_code, 0) << workbook.err;
    // An xlsx workbook is a ZIP archive, and these four bytes are the signature of its first
    // entry.
    EXPECT_TRUE(read_all(book).starts_with("PK\x03\x04"));
    // The CSV files were removed above, so a second entry could only be something left behind by
    // writing the workbook.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
}

TEST(Cli, OpenUnitHandsTheStatusPageToXdgOpen) {
    TempDir dir;
    const fs::path opener = dir.path / "xdg-open";
    const fs::path record = dir.path / "opened";
    {
        std::ofstream script(opener);
        // Writes the number of arguments and then each argument on its own line. The rename makes
        // the record appear complete under its final name, so the polling loop cannot read half of
        // it. mv needs its full path because PATH holds nothing but the test's directory.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$KORVO_TEST_RECORD.tmp\"\n"
                  "/bin/mv \"$KORVO_TEST_RECORD.tmp\" \"$KORVO_TEST_RECORD\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const auto run = run_scanner({"call", "open_unit", R"({"ip":"192.168.1.20"})"},
                                 {"PATH=" + dir.path.string(), "KORVO_TEST_RECORD=" + record.string()});
    EXPECT_EQ(run.out, "{\"ok\":null}\n");
    EXPECT_EQ(run.exit_code, 0);
    // The answer can arrive before the script has finished, so the record is awaited for up to 200
    // times 50 ms, ten seconds in all.
    for (int i = 0; i < 200 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    // The leading 1 is the argument count: the address of the page is passed whole, as a single
    // argument.
    EXPECT_EQ(read_all(record), "1\nhttp://192.168.1.20/api/status\n");

    // Without the script nothing on PATH is called xdg-open, and the failed start must come back
    // as an error answer.
    fs::remove(opener);
    const auto missing = run_scanner({"call", "open_unit", R"({"ip":"10.0.0.7"})"}, {"PATH=" + dir.path.string()});
    EXPECT_EQ(missing.out, "{\"error\":\"Could not open the browser: No such file or directory (os error 2)\"}\n");
    EXPECT_EQ(missing.exit_code, 1);
}

TEST(Cli, StartScanPrintsEventsThenTheSummary) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner =
        scanner_in(site->net.scanner,
                   {"call", "start_scan", R"({"start":"10.77.0.10","end":"30","adapter":null,"listen":false})"});
    ASSERT_TRUE(scanner.started());
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_FALSE(lines.empty());

    // Every line but the last is an event; the table the page would keep from them is the site's.
    std::map<std::string, json> table;
    bool progress_seen = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const json& event = lines[i].at("event");
        if (event.at("type") == "progress") {
            progress_seen = true;
            EXPECT_EQ(event.at("total"), 21);
        } else if (event.at("type") == "device") {
            // A unit can be announced again under a different key; replaces then names the old
            // one. Its row has to go before the new one is stored, or the table would hold the
            // unit twice.
            if (event.at("replaces").is_string()) {
                table.erase(event.at("replaces").get<std::string>());
            }
            // A later event with the same key overwrites the row, so the table ends up with the
            // last state reported for each device.
            table[event.at("device").at("key").get<std::string>()] = event.at("device");
        }
    }
    EXPECT_TRUE(progress_seen);
    std::map<std::string, json> expected;
    for (const Device& device : site_devices(true)) {
        expected[device.key] = json(ordered_json(device));
    }
    // Both sides have sorted keys, so neither the order of the events nor that of the fields
    // affects this comparison; field order is checked separately below.
    EXPECT_EQ(json(table), json(expected));

    const json& summary = lines.back().at("ok");
    EXPECT_EQ(summary.at("found"), expected.size());
    EXPECT_EQ(summary.at("scanned"), 21);
    EXPECT_EQ(summary.at("total"), 21);
    EXPECT_EQ(summary.at("cancelled"), false);
    EXPECT_EQ(summary.at("listening"), false);
    EXPECT_EQ(summary.at("searched"), json::array({"scan0 (10.77.0.1)"}));
    EXPECT_EQ(summary.at("starting"), 1);  // every device with starting true
    EXPECT_EQ(summary.at("unreachable"), 0);
    EXPECT_EQ(summary.at("outsideRange"), json::array());

    // On the wire the specified keys come first, in their order, and the added ones after them.
    const auto keys_of = [](const ordered_json& object) {
        // ordered_json keeps the keys in the order they were read, whereas json would return them
        // sorted and hide a wrong order.
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items()) {
            keys.push_back(key);
        }
        return keys;
    };
    // The size is compared first because equal reads as many keys as first has, and would run past
    // the end of a shorter list. Further keys may follow.
    const auto starts_with = [](const std::vector<std::string>& keys, const std::vector<std::string>& first) {
        return keys.size() >= first.size() && std::equal(first.begin(), first.end(), keys.begin());
    };
    // The text ends with a line break at size - 1, so the search begins at size - 2 to find the
    // one before the last line. If the answer is the only line, npos + 1 wraps to 0 and the whole
    // text is taken.
    const auto last_line = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_TRUE(starts_with(keys_of(ordered_json::parse(last_line).at("ok")),
                            {"found", "starting", "scanned", "total", "elapsedMs", "cancelled", "searched",
                             "searchErrors", "listening", "unreachable", "outsideRange"}))
        << last_line;
    // Cuts the first device event out of the raw output, as the values in lines have already lost
    // their key order.
    const std::size_t at = run.out.find("{\"event\":{\"type\":\"device\"");
    ASSERT_NE(at, std::string::npos);
    const ordered_json device_event = ordered_json::parse(run.out.substr(at, run.out.find('\n', at) - at));
    EXPECT_TRUE(
        starts_with(keys_of(device_event.at("event").at("device")),
                    {"key", "mac", "ips", "interface", "product", "firmware", "status", "starting", "byDiscovery",
                     "bySweep", "interfaces", "unreachable", "network", "httpError", "server", "answeringSlowly"}))
        << device_event.dump();
}

// A range that covers none of the units discovery heard: the summary names the adapter's network
// and how many units answered there.
TEST(Cli, TheSummaryNamesTheNetworkWhoseUnitsTheRangeDoesNotCover) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner =
        scanner_in(site->net.scanner,
                   {"call", "start_scan", R"({"start":"10.77.0.25","end":"25","adapter":null,"listen":false})"});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("ok").at("outsideRange"), json::parse(R"([{"network":"10.77.0.0/24","units":5}])"));

    // The scan command has to report the same finding in words, so it runs against the same site
    // while that is still up.
    auto text = scanner_in(site->net.scanner, {"scan", "10.77.0.25", "25"});
    const auto said = text.finish(60s);
    EXPECT_NE(said.out.find(", 1 addresses checked; 5 units answered on 10.77.0.0/24, outside the checked range.\n"),
              std::string::npos)
        << said.out;
}

TEST(Cli, InterruptStopsTheScanAndItsAnswerIsStillPrinted) {
    // An adapter of its own gives the scan a discovery window to run through.
    const auto net = create_linked_namespaces();
    ASSERT_TRUE(net);
    ASSERT_TRUE(net->add_scanner_address("10.78.0.1/24"));
    auto scanner = scanner_in(
        net->scanner, {"call", "start_scan", R"({"start":"127.0.0.1","end":"254","adapter":null,"listen":true})"});
    ASSERT_TRUE(scanner.started());
    // The first event shows that the call is under way.
    ASSERT_TRUE(scanner.wait_for_line([](const std::string& line) { return line.starts_with("{\"event\":"); }, 30s));
    // Sent only after the first event: a signal that arrived before the program had set up its
    // handling would end it without an answer.
    scanner.signal(SIGINT);
    const auto answer = scanner.wait_for_line(is_answer, 60s);
    ASSERT_TRUE(answer);
    const json summary = json::parse(*answer).at("ok");
    // A stopped scan is a normal result, given under ok with cancelled set, and the process still
    // ends with status 0.
    EXPECT_EQ(summary.at("cancelled"), true);
    EXPECT_EQ(summary.at("listening"), false);  // a stopped scan does not go on listening
    const auto run = scanner.finish(30s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(Cli, ListeningGoesOnUntilInterrupted) {
    const auto net = create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24"));
    auto scanner =
        scanner_in(net->scanner, {"call", "start_scan", R"({"start":"","end":"","adapter":null,"listen":true})"});
    ASSERT_TRUE(scanner.started());
    const auto answer = scanner.wait_for_line(is_answer, 60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(*answer).at("ok").at("listening"), true);

    // Still running after the answer: nothing ends the call but listening's end or a stop.
    auto early = scanner.finish(1500ms);
    // -1 stands for a process that had not ended within the 1500 ms. That finish leaves it
    // running, as the signal and the second finish below act on the same scanner.
    EXPECT_EQ(early.exit_code, -1);
    scanner.signal(SIGTERM);
    const auto run = scanner.finish(30s);
    // Being stopped is the regular way to end listening, so SIGTERM leads to status 0 and not to a
    // death by signal.
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace korvo::testing
