#include "cli/scan_command.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "base/common/ipv4.hpp"
#include "base/common/text.hpp"
#include "cli/console.hpp"
#include "cli/constants.hpp"
#include "cli/display_width.hpp"
#include "cli/interrupt.hpp"
#include "cli/text_table.hpp"
#include "cli/usage.hpp"
#include "core/adapters/adapter.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/scan_event_json.hpp"
#include "core/commands/scan_summary_json.hpp"
#include "core/compare/comparison.hpp"
#include "core/compare/comparison_json.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "core/export/csv_file.hpp"
#include "core/export/scan_record.hpp"
#include "core/export/workbook.hpp"
#include "core/ranges/ip_range.hpp"
#include "core/scan/constants.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/device.hpp"
#include "core/session/device_list.hpp"
#include "core/session/scan_event.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/write_file.hpp"

namespace korvo::cli {

namespace {

using Clock = std::chrono::steady_clock;

struct ScanOptions {
    std::string start;
    std::string end;
    std::optional<std::string> adapter;
    bool listen = false;
    bool json = false;
    std::optional<std::filesystem::path> csv;
    bool csv_to_stdout = false;  // --csv -: the CSV on stdout, the text on stderr
    std::optional<std::filesystem::path> xlsx;
    std::optional<std::filesystem::path> compare;  // an earlier list to mark the units against
};

Result<ScanOptions> parse_scan_options(const std::vector<std::string>& args) {
    ScanOptions options;
    int positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--adapter" || arg == "--csv" || arg == "--xlsx" || arg == "--compare") && i + 1 == args.size()) {
            return Error{arg + " needs a value"};
        }
        if (arg == "--listen") {
            options.listen = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--adapter") {
            options.adapter = args[++i];
        } else if (arg == "--csv") {
            const std::string& path = args[++i];
            options.csv_to_stdout = path == "-";
            options.csv = path_from_text(path);
        } else if (arg == "--compare") {
            options.compare = path_from_text(args[++i]);
        } else if (arg == "--xlsx") {
            options.xlsx = path_from_text(args[++i]);
        } else if (arg.starts_with("-")) {
            return Error{"unknown option " + in_quotes(arg)};
        } else if (positional == 2) {
            return Error{"unexpected argument " + in_quotes(arg)};
        } else {
            (positional++ == 0 ? options.start : options.end) = arg;
        }
    }
    if (options.json && options.csv_to_stdout) {
        return Error{"--json and --csv - would both write to standard output"};
    }
    return options;
}

// Said when there was nothing to search: no adapter and no range.
constexpr std::string_view no_network = "No network connection to search.";

std::string units_text(std::size_t count) {
    return count == 1 ? "1 unit" : std::to_string(count) + " units";
}

// How many are starting up, cannot be reached or answer slowly, when any. A unit not reachable
// gave no MAC either, but is counted only as not reachable.
std::string starting_suffix(const std::vector<Device>& devices) {
    const auto starting =
        std::count_if(devices.begin(), devices.end(), [](const Device& d) { return d.starting && !d.unreachable; });
    const auto unreachable =
        std::count_if(devices.begin(), devices.end(), [](const Device& d) { return d.unreachable; });
    const auto slow = std::count_if(devices.begin(), devices.end(), [](const Device& d) { return d.answering_slowly; });
    std::vector<std::string> parts;
    if (starting > 0) {
        parts.push_back(std::to_string(starting) + " starting up");
    }
    if (unreachable > 0) {
        parts.push_back(std::to_string(unreachable) + " not reachable from this computer");
    }
    if (slow > 0) {
        parts.push_back(std::to_string(slow) + " answering slowly");
    }
    return parts.empty() ? "" : " (" + join(parts, ", ") + ")";
}

// "; 290 units answered on 172.16.4.0/23, outside the checked range" for each such network.
std::string outside_range_text(const ScanSummary& summary) {
    std::string text;
    for (const OutsideRange& outside : summary.outside_range) {
        text += "; " + units_text(outside.units) + " answered on " + format_network(outside.network) +
                ", outside the checked range";
    }
    return text;
}

// Seconds with one decimal, rounded.
std::string seconds_text(Clock::duration elapsed) {
    const auto tenths = (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Table order: by the numeric value of the first address; devices without one last; stable.
std::vector<Device> in_table_order(std::vector<Device> devices) {
    const auto first_address = [](const Device& device) -> std::uint64_t {
        return device.ips.empty() ? std::uint64_t{1} << 32 : device.ips.front().value;
    };
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const Device& a, const Device& b) { return first_address(a) < first_address(b); });
    return devices;
}

// Everything the scan's events and its answer change, shared between the runtime's threads (the
// event channel and the answer) and the command's own thread.
struct LiveScan {
    std::mutex mutex;
    std::condition_variable changed;
    bool json = false;
    std::ostream* out = &std::cout;  // the text; stderr when the CSV goes to stdout
    bool progress_line = false;      // stderr is a terminal
    Clock::time_point started = Clock::now();
    std::vector<Device> devices;  // in order of first appearance, as the page keeps them
    std::optional<ProgressEvent> progress;
    bool listen_ended = false;
    std::optional<Result<ScanSummary>> answer;
    bool closed = false;  // the command has finished: late identifications print nothing more
};

bool listening(const LiveScan& live) {
    return live.answer && live.answer->ok() && live.answer->value().listening;
}

void clear_progress_line(const LiveScan& live) {
    if (live.progress_line) {
        std::cerr << "\r\033[K" << std::flush;
    }
}

void draw_progress_line(const LiveScan& live) {
    if (!live.progress_line) {
        return;
    }
    std::string text;
    if (listening(live)) {
        text = "Listening for more units (Ctrl+C to stop)";
    } else if (live.progress && live.progress->total > 0) {
        text = "Searching… " + std::to_string(live.progress->scanned) + " of " + std::to_string(live.progress->total) +
               " addresses checked";
    } else {
        text = "Searching the network…";
    }
    text += " · " + units_text(live.devices.size()) + " found · " + seconds_text(Clock::now() - live.started);
    std::cerr << "\r\033[K" << text << std::flush;
}

// One device event, kept as the page keeps it; a line when something shown changed.
void take_device(LiveScan& live, const DeviceEvent& change) {
    const Device& device = change.device;
    const auto before =
        std::find_if(live.devices.begin(), live.devices.end(), [&](const Device& d) { return d.key == device.key; });
    const auto cells_before = before != live.devices.end() ? export_cells(*before) : std::vector<std::string>();
    const bool is_new = apply_device_event(live.devices, change).is_new;
    const bool shown_changed = is_new || cells_before != export_cells(device);
    if (!live.json && shown_changed) {
        auto cells = export_cells(device);
        if (device.firmware) {
            cells[csv::firmware_column] = "firmware " + cells[csv::firmware_column];
        }
        std::erase(cells, "");
        *live.out << (is_new ? "found    " : "updated  ") << terminal_safe(join(cells, "  ")) << std::endl;
    }
}

struct EventTaker {
    LiveScan& live;
    void operator()(const ProgressEvent& progress) const { live.progress = progress; }
    void operator()(const DeviceEvent& change) const { take_device(live, change); }
    void operator()(const ListenEndedEvent&) const { live.listen_ended = true; }
};

void on_event(LiveScan& live, const ScanEvent& event) {
    std::lock_guard lock(live.mutex);
    if (live.closed) {
        return;
    }
    clear_progress_line(live);
    if (live.json) {
        std::cout << nlohmann::ordered_json(event).dump(-1, ' ', false,
                                                        nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
    }
    std::visit(EventTaker{live}, event);
    draw_progress_line(live);
    live.changed.notify_all();
}

long listen_minutes() {
    return std::chrono::duration_cast<std::chrono::minutes>(scan::listen_duration).count();
}

void on_answer(LiveScan& live, Result<ScanSummary> answer) {
    std::lock_guard lock(live.mutex);
    clear_progress_line(live);
    if (answer && live.json) {
        nlohmann::ordered_json line = {{"type", "summary"}};
        line.update(nlohmann::ordered_json(answer.value()));
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    } else if (answer && answer.value().listening) {
        std::cerr << "Listening for units still starting up, for " << listen_minutes() << " minutes; Ctrl+C stops.\n";
    }
    live.answer = std::move(answer);
    draw_progress_line(live);
    live.changed.notify_all();
}

// The page's closing text for a scan, with the units it kept from the events.
std::string summary_sentence(const LiveScan& live, const ScanSummary& summary) {
    const std::string units = units_text(live.devices.size());
    const std::string outside = outside_range_text(summary);
    if (live.listen_ended) {
        return "Stopped listening after " + std::to_string(listen_minutes()) + " minutes: " + units + " found" +
               starting_suffix(live.devices) + outside + ".";
    }
    if (summary.cancelled) {
        return "Stopped: " + units + " found so far" + outside + ".";
    }
    const auto elapsed = std::chrono::milliseconds(summary.elapsed_ms);
    const auto total = summary.total;
    return "Scan complete: " + units + " found" + starting_suffix(live.devices) + " in " + seconds_text(elapsed) +
           (total > 0 ? ", " + std::to_string(total) + " addresses checked" : "") + outside + ".";
}

// Why some addresses of the range were not checked, when any were not.
std::optional<std::string> not_checked_sentence(const ScanSummary& summary) {
    if (summary.not_checked == 0) {
        return std::nullopt;
    }
    const bool one = summary.not_checked == 1;
    return std::to_string(summary.not_checked) + (one ? " address" : " addresses") +
           " could not be checked: this computer ran out of network connections (open files) for the scan, so " +
           (one ? "it is" : "they are") +
           " not counted as silent. Close other programs or raise the open-file limit and scan again.";
}

// Whether the CSV file can be written, asked before the scan so that a long scan does not end in a
// failed save. Nothing is changed: an existing file is not truncated, a new one not left behind.
std::optional<std::string> unwritable_reason(const std::filesystem::path& path) {
    if (const std::error_code error = probe_writable(path)) {
        return "Could not save " + path_text(path) + ": " + os_error_text(error);
    }
    return std::nullopt;
}

// The earlier list, read before the scan so that a file this scanner did not write is refused at once.
Result<EarlierList> read_earlier_file(const std::filesystem::path& path) {
    const auto refused = [&](const std::string& reason) {
        return Error{"Cannot compare with " + path_text(path) + ": " + reason};
    };
    // The stream keeps no error of its own; the system's is in errno right after the failed call.
    const auto system_reason = [] {
        return errno != 0 ? os_error_text(std::error_code(errno, std::generic_category())) : "it could not be read";
    };
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return refused(system_reason());
    }
    std::string text;
    std::array<char, std::size_t{64} * 1024> chunk{};
    while (file && text.size() <= compare::max_file_bytes) {
        file.read(chunk.data(), chunk.size());
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        return refused(system_reason());
    }
    Result<EarlierList> units = read_earlier_list(text);
    if (!units) {
        return refused(units.error().message);
    }
    return units;
}

// "Compared with FILE: 3 new, 2 changed, 40 unchanged, 1 missing."
std::string comparison_sentence(const std::filesystem::path& path, const Comparison& comparison) {
    const ChangeCounts counts = change_counts(comparison);
    return "Compared with " + path_text(path) + ": " + std::to_string(counts.added) + " new, " +
           std::to_string(counts.changed) + " changed, " + std::to_string(counts.unchanged) + " unchanged, " +
           std::to_string(counts.missing) + " missing.";
}

// --adapter names one of the listed adapters by its address, as the window's list offers them.
std::optional<std::string> adapter_refusal(const std::string& chosen) {
    const auto adapters = list_adapters();
    std::vector<std::string> choices;
    for (const Adapter& adapter : adapters) {
        if (format_ipv4(adapter.ip) == chosen) {
            return std::nullopt;
        }
        choices.push_back(format_ipv4(adapter.ip) + " (" + adapter.name + ")");
    }
    return "no adapter has the address " + in_quotes(chosen) +
           (choices.empty() ? "; this computer has no active network connection"
                            : "; choose one of " + join(choices, ", "));
}

// Writes an export's file and says where, or why not.
bool save_file(const std::filesystem::path& path, std::string_view content, std::size_t units) {
    const auto written = write_csv_file(path, content);
    if (!written) {
        print_error(written.error().message);
        return false;
    }
    std::error_code ignored;
    std::cerr << "Saved " << units_text(units) << " to " << path_text(std::filesystem::absolute(path, ignored)) << "\n";
    return true;
}

// What the workbook records of the scan, as it starts: the time, the adapter chosen (or the one the
// window would offer first) and the range planned from the arguments.
ScanRecord record_before(const ScanOptions& options) {
    ScanRecord record{.started = std::chrono::system_clock::now()};
    for (const Adapter& adapter : list_adapters()) {
        if (!options.adapter || format_ipv4(adapter.ip) == *options.adapter) {
            record.adapter = ScanAdapter{adapter.name, adapter.ip, adapter.prefix};
            break;
        }
    }
    if (const auto planned = plan_range(options.start, options.end); planned && *planned) {
        record.range = **planned;
    }
    return record;
}

// The scan as a task of the runtime; its answer goes to the command's thread through live.
asio::awaitable<void> run_scan(ScanState& state, StartScanArgs args, EventSink sink, std::shared_ptr<LiveScan> live) {
    Result<ScanSummary> summary = co_await start_scan(state, std::move(args), std::move(sink));
    on_answer(*live, std::move(summary));
}

}  // namespace

int scan_command(AppContext& app, const std::vector<std::string>& args) {
    auto options = parse_scan_options(args);
    if (!options) {
        return usage_error("scan", options.error().message);
    }
    if (options->adapter) {
        if (const auto refused = adapter_refusal(*options->adapter)) {
            print_error(*refused);
            return headless::exit_error;
        }
    }
    std::optional<EarlierList> earlier;
    if (options->compare) {
        auto read = read_earlier_file(*options->compare);
        if (!read) {
            print_error(read.error().message);
            return headless::exit_error;
        }
        earlier = std::move(*read);
    }
    for (const auto& file : {options->csv_to_stdout ? std::nullopt : options->csv, options->xlsx}) {
        if (const auto unwritable = file ? unwritable_reason(*file) : std::nullopt) {
            print_error(*unwritable);
            return headless::exit_error;
        }
    }
    ScanRecord record = record_before(*options);

    // Shared with the runtime's tasks, which may outlive this call (identifications still under way).
    const auto shared = std::make_shared<LiveScan>();
    LiveScan& live = *shared;
    live.json = options->json;
    live.out = options->csv_to_stdout ? &std::cerr : &std::cout;
    live.progress_line = stderr_is_terminal();

    const InterruptWatch interrupts;
    StartScanArgs scan_args{
        .start = options->start, .end = options->end, .adapter = options->adapter, .listen = options->listen};
    EventSink sink{[shared](const ScanEvent& event) { on_event(*shared, event); }};
    // A strand of its own: the scan awaits discovery and the sweep together.
    asio::co_spawn(asio::make_strand(app.runtime),
                   run_scan(app.scan_state, std::move(scan_args), std::move(sink), shared),
                   [shared](const std::exception_ptr& thrown) {
                       if (thrown) {  // answered as the window's start_scan would be
                           on_answer(*shared, command_failure("start_scan", thrown));
                       }
                   });

    // Waits for the answer and, when listening, for its end, redrawing the progress line. The first
    // Ctrl+C stops the scan as stop_scan does (a second one ends the process the usual way); while
    // listening that is the end.
    std::unique_lock lock(live.mutex);
    bool interrupted = false;
    wait_answering_interrupts(
        app.scan_state, lock, live.changed,
        [&](bool stopped) { return live.answer && (!listening(live) || live.listen_ended || stopped); },
        [&] { draw_progress_line(live); },
        [&] {
            interrupted = true;
            clear_progress_line(live);
            std::cerr << "Stopping…" << std::endl;
        });
    clear_progress_line(live);
    live.closed = true;

    if (!live.answer->ok()) {
        print_error(live.answer->error().message);
        return headless::exit_error;
    }
    const auto& summary = live.answer->value();
    record.ended = std::chrono::system_clock::now();
    const auto devices = in_table_order(live.devices);
    const std::optional<Comparison> comparison =
        earlier ? std::optional(compare_with_earlier(*earlier, devices)) : std::nullopt;
    if (!live.json) {
        std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
        std::vector<std::vector<std::string>> rows;
        if (comparison) {
            header.emplace_back(compare::change_column);
            rows = compared_rows(devices, *comparison);
        } else {
            for (const auto& device : devices) {
                rows.push_back(export_cells(device));
            }
        }
        if (!rows.empty()) {
            *live.out << '\n';
            print_table(*live.out, header, rows);
            *live.out << '\n';
        }
        *live.out << summary_sentence(live, summary) << std::endl;
        if (const auto sentence = not_checked_sentence(summary)) {
            *live.out << *sentence << std::endl;
        }
        if (comparison) {
            *live.out << comparison_sentence(*options->compare, *comparison) << std::endl;
            if (comparison->earlier_resaved) {
                *live.out << compare::resaved_note << std::endl;
            }
        }
        if (summary.searched.empty() && summary.search_errors.empty() && summary.total == 0) {
            std::cerr << no_network << '\n';
        }
        if (!summary.search_errors.empty()) {
            std::cerr << "Auto-discovery could not use: " << terminal_safe(join(summary.search_errors, "; ")) << ".\n";
        }
    }
    if (live.json && comparison) {
        nlohmann::ordered_json line = {{"type", "comparison"}, {"file", path_text(*options->compare)}};
        line.update(comparison_json(*comparison, devices));
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    }
    const std::string content =
        options->csv ? (comparison ? compared_csv_content(devices, *comparison) : csv_content(devices)) : "";
    if (options->csv_to_stdout) {
        std::cout.write(content.data(), static_cast<std::streamsize>(content.size())).flush();
    } else if (options->csv && !save_file(*options->csv, content, devices.size())) {
        return headless::exit_error;
    }
    if (options->xlsx) {
        const std::optional<ExtraColumn> changes =
            comparison ? std::optional(comparison_column(devices, *comparison)) : std::nullopt;
        const auto workbook = workbook_content(devices, record, changes ? &*changes : nullptr, *options->xlsx,
                                               unit_notes(devices, std::nullopt, comparison));
        if (!workbook) {
            print_error(workbook.error().message);
            return headless::exit_error;
        }
        if (!save_file(*options->xlsx, *workbook, devices.size())) {
            return headless::exit_error;
        }
    }
    if (interrupted) {
        return headless::exit_interrupted;
    }
    return devices.empty() ? headless::exit_no_units : headless::exit_ok;
}

}  // namespace korvo::cli
