#pragma once
// What `korvo37-scan scan` prints: the live lines and progress while the scan runs, then the table,
// the summary sentences and, with --json, the summary and comparison lines.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "core/compare/comparison.hpp"
#include "core/scan/scan_summary.hpp"
#include "core/session/device.hpp"
#include "core/session/scan_event.hpp"

namespace korvo::cli {

// Everything the scan's events and its answer change, shared between the runtime's threads (the
// event channel and the answer) and the command's own thread.
struct LiveScan {
    std::mutex mutex;
    std::condition_variable changed;
    bool json = false;
    std::ostream* out = &std::cout;  // the text; stderr when the CSV goes to stdout
    bool progress_line = false;      // stderr is a terminal
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::vector<Device> devices;  // in order of first appearance, as the page keeps them
    std::optional<ProgressEvent> progress;
    bool listen_ended = false;
    std::optional<Result<ScanSummary>> answer;
    bool closed = false;  // the command has finished: late identifications print nothing more
};

// "1 unit", "3 units".
std::string units_text(std::size_t count);

bool listening(const LiveScan& live);
void clear_progress_line(const LiveScan& live);
void draw_progress_line(const LiveScan& live);

// One event of the scan, and its answer: kept, printed as they come, the progress line redrawn.
void on_event(LiveScan& live, const ScanEvent& event);
void on_answer(LiveScan& live, Result<ScanSummary> answer);

// Table order: by the numeric value of the first address; devices without one last; stable.
std::vector<Device> in_table_order(std::vector<Device> devices);

// After the scan: the table and the sentences as text, or the comparison's JSON line. devices are in
// table order; compared_with is the earlier list's file when comparison is given.
void print_outcome(const LiveScan& live, const ScanSummary& summary, const std::vector<Device>& devices,
                   const Comparison* comparison, const std::filesystem::path& compared_with);

}  // namespace korvo::cli
