#include "cli/call_command.hpp"

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <variant>

#include "base/common/text.hpp"
#include "cli/constants.hpp"
#include "cli/interrupt.hpp"
#include "cli/usage.hpp"
#include "core/commands/args_text.hpp"
#include "core/commands/scan_event_json.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

namespace korvo::cli {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view not_enough_memory = "There is not enough memory to read the arguments.";

struct CallLine {
    std::string command;
    std::optional<std::string> args_given;  // the JSON object, "-" or "@FILE" as given
    std::string args_text;                  // the JSON object's text
    std::optional<std::filesystem::path> save_as;
    std::optional<std::filesystem::path> save_dir;
};

bool is_inline(const std::string& given) {
    return given != "-" && !given.starts_with("@");
}

std::string read_all(std::istream& in) {
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// The arguments' text: as given, from standard input ("-") or from a file ("@FILE"), for objects
// too large for a command line.
Result<std::string> read_args_text(const std::string& given) {
    if (is_inline(given)) {
        return given;
    }
    if (given == "-") {
        std::string text = read_all(std::cin);
        if (std::cin.bad()) {
            return Error{"cannot read standard input"};
        }
        return text;
    }
    std::ifstream file(path_from_text(given.substr(1)), std::ios::binary);
    const int error = errno;
    std::string text = file ? read_all(file) : std::string();
    if (!file.is_open() || file.bad()) {
        return Error{"cannot read " + in_quotes(given.substr(1)) + ": " +
                     os_error_text(std::error_code(error, std::generic_category()))};
    }
    return text;
}

Result<CallLine> parse_call_line(const std::vector<std::string>& args) {
    CallLine line;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--save-as" || arg == "--save-dir") {
            if (i + 1 == args.size()) {
                return Error{arg + " needs a path"};
            }
            (arg == "--save-as" ? line.save_as : line.save_dir) = path_from_text(args[++i]);
        } else if (arg.starts_with("-") && arg != "-") {
            return Error{"unknown option " + in_quotes(arg)};
        } else {
            positional.push_back(arg);
        }
    }
    if (line.save_as && line.save_dir) {
        return Error{"--save-as and --save-dir exclude each other"};
    }
    if (positional.empty()) {
        return Error{"call needs a command name"};
    }
    if (positional.size() > 2) {
        return Error{"call takes a command name and one JSON object, not " + in_quotes(positional[2])};
    }
    line.command = positional[0];
    if (positional.size() == 2) {
        line.args_text = TRY(read_args_text(positional[1]));
        line.args_given = positional[1];
    }
    return line;
}

// The arguments as one JSON object. A key given twice is a refusal of the call, as the command
// refuses bad arguments; text that is no JSON object is a usage error.
struct ReadArgs {
    json args;
    std::optional<Error> refusal;
};

Result<ReadArgs> read_args(const CallLine& line) {
    if (!line.args_given) {
        return ReadArgs{json::object(), std::nullopt};
    }
    if (!is_valid_utf8(line.args_text)) {
        return Error{"the arguments are not valid UTF-8 text; JSON is read as UTF-8"};
    }
    if (auto refusal = oversized_device_list(line.command, line.args_text)) {
        return ReadArgs{json::object(), std::move(refusal)};
    }
    std::optional<KeyPath> repeated;
    ReadArgs read{parse_json_noting_repeats(line.args_text, repeated), std::nullopt};
    if (read.args.is_discarded() || !read.args.is_object()) {
        const std::string& given = *line.args_given;
        return Error{"the arguments must be one JSON object" + (is_inline(given) ? ", not " + given : "")};
    }
    if (repeated) {
        read.refusal = repeated_key_refusal(line.command, *repeated);
    }
    return read;
}

// The save dialog of the command line: the path given, the folder given joined with the suggested
// name, or a cancel when neither was given.
std::function<void(SaveDialogRequest, std::function<void(SaveDialogAnswer)>)> save_by_options(const CallLine& line) {
    return [save_as = line.save_as, save_dir = line.save_dir](SaveDialogRequest request,
                                                              std::function<void(SaveDialogAnswer)> done) {
        if (save_as) {
            done(*save_as);
        } else if (save_dir) {
            done(*save_dir / request.suggested_name);
        } else {
            done(DialogCancelled{});
        }
    };
}

// Shared by the runtime's threads, which send events and the answer, and the waiting main thread.
// It outlives the call: identifications still under way may send events after the answer.
struct CallOutput {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<ordered_json>> answer;
    bool listen_ended = false;
    bool closed = false;  // the call is over: nothing more is printed
};

// One JSON document per line. Text from units can hold invalid UTF-8, printed replaced.
void print_line(const ordered_json& line) {
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << std::endl;
}

EventSink printing_sink(std::shared_ptr<CallOutput> output) {
    return EventSink{[output](const ScanEvent& event) {
        std::lock_guard lock(output->mutex);
        if (output->closed) {
            return;
        }
        ordered_json line;
        line["event"] = event;
        print_line(line);
        if (std::holds_alternative<ListenEndedEvent>(event)) {
            output->listen_ended = true;
            output->changed.notify_all();
        }
    }};
}

CommandAnswer printing_answer(std::shared_ptr<CallOutput> output) {
    return [output](Result<ordered_json> answer) {
        std::lock_guard lock(output->mutex);
        print_line(answer ? ordered_json{{"ok", answer.value()}} : ordered_json{{"error", answer.error().message}});
        output->answer = std::move(answer);
        output->changed.notify_all();
    };
}

// A start_scan summary that says the scan goes on listening.
bool still_listening(const Result<ordered_json>& answer) {
    if (!answer || !answer.value().is_object()) {
        return false;
    }
    const auto listening = answer.value().find("listening");
    return listening != answer.value().end() && *listening == true;
}

}  // namespace

int call_command(AppContext& app, const std::vector<std::string>& args) {
    std::optional<Result<CallLine>> line;
    std::optional<Result<ReadArgs>> read;
    try {
        line = parse_call_line(args);
        if (*line) {
            read = read_args(**line);
        }
    } catch (const std::bad_alloc&) {
        // Arguments larger than the memory left: answered as a refusal, never a crash.
        print_line({{"error", std::string(not_enough_memory)}});
        return headless::exit_error;
    }
    if (!*line) {
        return usage_error("call", line->error().message);
    }
    if (!*read) {
        return usage_error("call", read->error().message);
    }
    CallLine& call = **line;
    ReadArgs& given = **read;
    std::string().swap(call.args_text);  // large arguments (an export of 65536 devices) need not stay twice
    if (given.refusal) {
        print_line({{"error", given.refusal->message}});
        return headless::exit_error;
    }
    auto output = std::make_shared<CallOutput>();
    app.facilities.save_file = save_by_options(call);
    app.facilities.open_channel = [output](std::uint64_t id) -> std::optional<EventSink> {
        if (id != headless::event_channel) {
            return std::nullopt;
        }
        return printing_sink(output);
    };
    json& call_args = given.args;
    if (call.command == "start_scan" && !call_args.contains("onEvent")) {
        call_args["onEvent"] = headless::event_channel;
    }

    const InterruptWatch interrupts;
    // Moved: large arguments (an export of 65536 devices) are not copied.
    dispatch(app, call.command, std::move(call_args), printing_answer(output));

    // Waits for the answer and, while the scan listens, for the end of listening. The first Ctrl+C
    // stops the scan as stop_scan does; its answer still comes and is printed.
    std::unique_lock lock(output->mutex);
    wait_answering_interrupts(
        app.scan_state, lock, output->changed,
        [&](bool stopped) {
            return output->answer && (!still_listening(*output->answer) || output->listen_ended || stopped);
        },
        [] {}, [] {});
    output->closed = true;
    return output->answer->ok() ? headless::exit_ok : headless::exit_error;
}

}  // namespace korvo::cli
