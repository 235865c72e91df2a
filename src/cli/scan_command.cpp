#include "cli/scan_command.hpp"

#include <exception>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "cli/console.hpp"
#include "cli/constants.hpp"
#include "cli/interrupt.hpp"
#include "cli/scan_files.hpp"
#include "cli/scan_options.hpp"
#include "cli/scan_output.hpp"
#include "cli/usage.hpp"
#include "core/adapters/adapter.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/scan/start_scan.hpp"

namespace korvo::cli {

namespace {

// The scan as a task of the runtime; its answer goes to the command's thread through live.
asio::awaitable<void> run_scan(ScanState& state, StartScanArgs args, EventSink sink, std::shared_ptr<LiveScan> live) {
    Result<ScanSummary> summary = co_await start_scan(state, std::move(args), std::move(sink));
    on_answer(*live, std::move(summary));
}

// Runs the scan and waits for its answer and, when listening, for its end, redrawing the progress
// line; true when Ctrl+C stopped it. The first Ctrl+C stops the scan as stop_scan does (a second one
// ends the process the usual way); while listening that is the end. Once it returns the events
// print nothing more.
bool run_until_answered(AppContext& app, StartScanArgs scan, const std::shared_ptr<LiveScan>& shared) {
    LiveScan& live = *shared;
    const InterruptWatch interrupts;
    EventSink sink{[shared](const ScanEvent& event) { on_event(*shared, event); }};
    // A strand of its own: the scan awaits discovery and the sweep together.
    asio::co_spawn(asio::make_strand(app.runtime), run_scan(app.scan_state, std::move(scan), std::move(sink), shared),
                   [shared](const std::exception_ptr& thrown) {
                       if (thrown) {  // answered as the window's start_scan would be
                           on_answer(*shared, command_failure("start_scan", thrown));
                       }
                   });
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
    return interrupted;
}

}  // namespace

int scan_command(AppContext& app, const std::vector<std::string>& args) {
    // Reading: the options, the range planned and the adapter checked, the files checked.
    auto options = parse_scan_options(args);
    if (!options) {
        return usage_error("scan", options.error().message);
    }
    const std::vector<Adapter> adapters = list_adapters();
    auto scan = scan_args_of(*options, adapters);
    if (!scan) {
        print_error(scan.error().message);
        return headless::exit_error;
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
    if (const auto unsaved = unsaved_reason(*options)) {
        print_error(*unsaved);
        return headless::exit_error;
    }
    ScanRecord record = record_before(*scan, adapters);

    // Running. What the events change is shared with the runtime's tasks, which may outlive this call
    // (identifications still under way).
    const auto live = std::make_shared<LiveScan>();
    live->json = options->json;
    live->out = options->csv_to_stdout ? &std::cerr : &std::cout;
    live->progress_line = stderr_is_terminal();
    const bool interrupted = run_until_answered(app, std::move(*scan), live);
    if (!live->answer->ok()) {
        print_error(live->answer->error().message);
        return headless::exit_error;
    }
    record.ended = std::chrono::system_clock::now();

    // Printing, then saving.
    const auto devices = in_table_order(live->devices);
    const std::optional<Comparison> comparison =
        earlier ? std::optional(compare_with_earlier(*earlier, devices)) : std::nullopt;
    const Comparison* compared = comparison ? &*comparison : nullptr;
    print_outcome(*live, live->answer->value(), devices, compared, options->compare.value_or(std::filesystem::path()));
    if (!save_exports(*options, devices, record, compared)) {
        return headless::exit_error;
    }
    if (interrupted) {
        return headless::exit_interrupted;
    }
    return devices.empty() ? headless::exit_no_units : headless::exit_ok;
}

}  // namespace korvo::cli
