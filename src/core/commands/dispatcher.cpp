#include "core/commands/dispatcher.hpp"

#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "base/common/ipv4.hpp"
#include "core/adapters/adapter.hpp"
#include "core/commands/command_args.hpp"
#include "core/commands/export_csv.hpp"
#include "core/probe/constants.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/start_scan.hpp"

namespace korvo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Answer = Result<ordered_json>;

Answer run_list_adapters(AppContext& /*app*/, const json& /*args*/) {
    return to_json(list_adapters());
}

Answer run_plan_range(AppContext& /*app*/, const json& args) {
    auto start = text_arg(args, "plan_range", "start");
    if (!start) {
        return Error{start.error()};
    }
    auto end = text_arg(args, "plan_range", "end");
    if (!end) {
        return Error{end.error()};
    }
    auto planned = plan_range(*start, *end);  // both blank after trimming: no range, answered as null
    if (!planned) {
        return Error{planned.error()};
    }
    return planned->has_value() ? to_json(**planned) : ordered_json(nullptr);
}

Answer run_stop_scan(AppContext& app, const json& /*args*/) {
    stop_scan(app.scan_state);
    return ordered_json(nullptr);
}

Answer run_copy_text(AppContext& app, const json& args) {
    auto text = text_arg(args, "copy_text", "text");
    if (!text) {
        return Error{text.error()};
    }
    auto copied = app.facilities.copy_text(*text);
    if (!copied) {
        return Error{"Could not copy: " + copied.error()};
    }
    return ordered_json(nullptr);
}

Answer run_open_unit(AppContext& app, const json& args) {
    auto ip = text_arg(args, "open_unit", "ip");
    if (!ip) {
        return Error{ip.error()};
    }
    const auto address = parse_ipv4(*ip);  // strict and untrimmed: " 192.168.1.20" is no address
    if (!address) {
        return Error{"Not an IP address: " + *ip};
    }
    auto opened = app.facilities.open_url("http://" + format_ipv4(*address) + std::string(paths::status));
    if (!opened) {
        return Error{"Could not open the browser: " + opened.error()};
    }
    return ordered_json(nullptr);
}

// Arguments are decoded inside the task, so their refusal also comes from there.
asio::awaitable<void> start_scan_task(AppContext& app, json args, CommandAnswer answer) {
    StartScanArgs scan_args;
    auto start = text_arg(args, "start_scan", "start");
    if (!start) {
        answer(Error{start.error()});
        co_return;
    }
    scan_args.start = std::move(*start);
    auto end = text_arg(args, "start_scan", "end");
    if (!end) {
        answer(Error{end.error()});
        co_return;
    }
    scan_args.end = std::move(*end);
    auto adapter = optional_text_arg(args, "start_scan", "adapter");
    if (!adapter) {
        answer(Error{adapter.error()});
        co_return;
    }
    scan_args.adapter = std::move(*adapter);
    auto listen = flag_arg(args, "start_scan", "listen");
    if (!listen) {
        answer(Error{listen.error()});
        co_return;
    }
    scan_args.listen = *listen;
    auto sink = event_channel_arg(args, "start_scan", "onEvent", app.facilities);
    if (!sink) {
        answer(Error{sink.error()});
        co_return;
    }
    auto summary = co_await start_scan(app.scan_state, std::move(scan_args), std::move(*sink));
    answer(summary ? Answer(to_json(*summary)) : Answer(Error{summary.error()}));
}

asio::awaitable<void> export_csv_task(AppContext& app, json args, CommandAnswer answer) {
    auto devices = device_list_arg(args, "export_csv", "devices");
    if (!devices) {
        answer(Error{devices.error()});
        co_return;
    }
    auto file_name = text_arg(args, "export_csv", "fileName");
    if (!file_name) {
        answer(Error{file_name.error()});
        co_return;
    }
    args = json();  // decoded: a list of 65536 devices need not be held twice while its file is made
    auto saved = co_await export_csv(app.facilities, std::move(*devices), std::move(*file_name));
    answer(std::move(saved));
}

using AtOnce = Answer (*)(AppContext& app, const json& args);
using Task = asio::awaitable<void> (*)(AppContext& app, json args, CommandAnswer answer);

struct Command {
    std::string_view name;
    AtOnce at_once;  // exactly one of the two is set
    Task task;
};

constexpr Command commands[] = {
    {"list_adapters", run_list_adapters, nullptr}, {"plan_range", run_plan_range, nullptr},
    {"start_scan", nullptr, start_scan_task},      {"stop_scan", run_stop_scan, nullptr},
    {"export_csv", nullptr, export_csv_task},      {"copy_text", run_copy_text, nullptr},
    {"open_unit", run_open_unit, nullptr},
};

}  // namespace

void dispatch(AppContext& app, const std::string& name, json args, CommandAnswer answer) {
    for (const Command& command : commands) {
        if (command.name != name) {
            continue;
        }
        if (command.at_once != nullptr) {
            answer(command.at_once(app, args));
        } else {
            // A strand per task: a scan awaits discovery and the sweep together, and everything it
            // starts runs on its executor.
            asio::co_spawn(asio::make_strand(app.runtime), command.task(app, std::move(args), std::move(answer)),
                           asio::detached);
        }
        return;
    }
    answer(Error{"Command " + name + " not found"});
}

}  // namespace korvo
