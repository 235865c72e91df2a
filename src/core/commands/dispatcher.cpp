/*
 * Looks a command up by name in a table and gives its result to the caller's answer function.
 * Short commands run on the calling thread and answer before dispatch returns; scanning, exporting
 * and comparing run as coroutines on the app's runtime and may answer later from there. Handlers
 * decode their own arguments, so a refusal of these travels the same way as a result. Exceptions
 * from a handler become a command_failure refusal, and OnceAnswer keeps a task from answering
 * twice.
 */
#include "core/commands/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <nlohmann/json.hpp>

#include "base/common/ipv4.hpp"
#include "core/adapters/adapter.hpp"
#include "core/commands/adapter_json.hpp"
#include "core/commands/command_args.hpp"
#include "core/commands/compare_list.hpp"
#include "core/commands/export_csv.hpp"
#include "core/commands/ip_range_json.hpp"
#include "core/commands/scan_summary_json.hpp"
#include "core/probe/constants.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/start_scan.hpp"

namespace korvo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Answer = Result<ordered_json>;

Answer run_list_adapters(AppContext& /*app*/, const json& /*args*/) {
    return ordered_json(list_adapters());
}

Answer run_plan_range(AppContext& /*app*/, const json& args) {
    const PlanRangeArgs decoded = TRY(decode_plan_range_args(args));
    // Both blank after trimming: no range, answered as null.
    return decoded.range ? ordered_json(*decoded.range) : ordered_json(nullptr);
}

Answer run_stop_scan(AppContext& app, const json& /*args*/) {
    stop_scan(app.scan_state);
    return ordered_json(nullptr);
}

Answer run_copy_text(AppContext& app, const json& args) {
    const CopyTextArgs decoded = TRY(decode_copy_text_args(args));
    auto copied = app.facilities.copy_text(decoded.text);
    if (!copied) {
        return Error{"Could not copy: " + copied.error().message};
    }
    return ordered_json(nullptr);
}

Answer run_open_unit(AppContext& app, const json& args) {
    const OpenUnitArgs decoded = TRY(decode_open_unit_args(args));
    // The host is written anew from the parsed address, so the caller's own text does not enter
    // the URL.
    auto opened = app.facilities.open_url("http://" + format_ipv4(decoded.ip) + std::string(paths::status));
    if (!opened) {
        return Error{"Could not open the browser: " + opened.error().message};
    }
    return ordered_json(nullptr);
}

// Arguments are decoded inside the task, so their refusal also comes from there.
asio::awaitable<void> start_scan_task(AppContext& app, json args, CommandAnswer answer) {
    auto decoded = decode_start_scan_args(args, app.facilities);
    if (!decoded) {
        answer(pass_up(decoded));
        co_return;
    }
    // The caller is answered only when the scan has ended; until then the coroutine is suspended
    // here.
    auto summary = co_await start_scan(app.scan_state, std::move(decoded->scan), std::move(decoded->on_event));
    answer(summary ? Answer(ordered_json(*summary)) : Answer(pass_up(summary)));
}

asio::awaitable<void> export_csv_task(AppContext& app, json args, CommandAnswer answer) {
    auto decoded = decode_export_csv_args(args);
    args = json();  // decoded: a list of 65536 devices need not be held twice while its file is made
    if (!decoded) {
        answer(pass_up(decoded));
        co_return;
    }
    auto saved = co_await export_csv(app.facilities, std::move(decoded->devices), std::move(decoded->file_name),
                                     std::move(decoded->scan), std::move(decoded->earlier), std::move(decoded->notes));
    answer(std::move(saved));
}

// A task: reading a list of 65536 units takes a moment the caller's thread need not wait.
asio::awaitable<void> compare_list_task(AppContext& /*app*/, json args, CommandAnswer answer) {
    auto decoded = decode_compare_list_args(args);
    // decoded owns its devices and bytes, so nothing refers to args any more and its memory can go
    // before the comparison.
    args = json();
    if (!decoded) {
        answer(pass_up(decoded));
        co_return;
    }
    // There is no suspension in this task: it holds its runtime thread until the comparison is
    // done.
    answer(compare_list(decoded->devices, decoded->earlier));
}

using AtOnce = Answer (*)(AppContext& app, const json& args);
using Task = asio::awaitable<void> (*)(AppContext& app, json args, CommandAnswer answer);

// dispatch tests at_once alone and otherwise calls task, so a row with neither set would call a
// null pointer.
struct Command {
    std::string_view name;
    AtOnce at_once;  // exactly one of the two is set
    Task task;
};

// Names are compared exactly and the first match wins, so each must be unique.
constexpr Command command_table[] = {
    {"list_adapters", run_list_adapters, nullptr}, {"plan_range", run_plan_range, nullptr},
    {"start_scan", nullptr, start_scan_task},      {"stop_scan", run_stop_scan, nullptr},
    {"export_csv", nullptr, export_csv_task},      {"copy_text", run_copy_text, nullptr},
    {"open_unit", run_open_unit, nullptr},         {"compare_list", nullptr, compare_list_task},
};

// A task's answer, given once: by the task, or for it when it ends by an exception.
struct OnceAnswer {
    CommandAnswer answer;
    std::atomic<bool> given = false;

    // exchange returns the former value: the first call sees false and answers, a later one sees
    // true and its result is dropped. If answer itself throws inside a task, given is already
    // true, so the failure reported for that exception is not sent as a second answer.
    void give(Result<ordered_json> result) {
        if (!given.exchange(true)) {
            answer(std::move(result));
        }
    }
};

void run_at_once(AppContext& app, const Command& command, const json& args, const CommandAnswer& answer) {
    std::optional<Answer> result;
    try {
        result = command.at_once(app, args);
    } catch (...) {
        result = command_failure(command.name, std::current_exception());
    }
    // Outside the try, so that an exception from answer itself does not lead to a second answer.
    // result is filled by here, by the command or by the catch.
    answer(std::move(*result));
}

// app is kept by reference and must outlive the task; args and answer are moved in, because this
// function may return before the task has run.
void start_task(AppContext& app, const Command& command, json args, CommandAnswer answer) {
    // Shared by the task's answer function, the completion handler and the catch below, and alive
    // until the last of them is gone; answer has been moved from and cannot be used there.
    auto once = std::make_shared<OnceAnswer>();
    once->answer = std::move(answer);
    try {
        // A strand per task: a scan awaits discovery and the sweep together, and everything it
        // starts runs on its executor.
        asio::co_spawn(asio::make_strand(app.runtime),
                       command.task(app, std::move(args), [once](Answer result) { once->give(std::move(result)); }),
                       [once, name = command.name](const std::exception_ptr& thrown) {
                           // Null when the task ended normally, having answered by itself. name
                           // views a literal of command_table, so it stays valid however long the
                           // task runs.
                           if (thrown) {
                               once->give(command_failure(name, thrown));
                           }
                       });
    } catch (...) {  // the task could not even start
        once->give(command_failure(command.name, std::current_exception()));
    }
}

}  // namespace

// thrown must not be null, since rethrowing a null pointer is undefined; the callers pass a caught
// exception or test it first. Running out of memory in export_csv gives "The command export_csv
// could not finish: there is not enough memory."
Error command_failure(std::string_view command, const std::exception_ptr& thrown) {
    std::string reason;
    try {
        // Rethrown to sort it by type; bad_alloc derives from std::exception and so has to be
        // caught before it.
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        reason = "there is not enough memory";
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "an unexpected error";
    }
    return Error{"The command " + std::string(command) + " could not finish: " + reason + "."};
}

void dispatch(AppContext& app, const std::string& name, json args, CommandAnswer answer) {
    for (const Command& command : command_table) {
        if (command.name != name) {
            continue;
        }
        if (command.at_once != nullptr) {
            run_at_once(app, command, args, answer);
        } else {
            // Moving out of args and answer inside the loop is sound only because the function
            // returns right after.
            start_task(app, command, std::move(args), std::move(answer));
        }
        return;
    }
    answer(Error{"Command " + name + " not found"});
}

}  // namespace korvo
