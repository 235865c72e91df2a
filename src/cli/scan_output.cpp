/*
 * Shows a running scan and its result, as text or as JSON lines. Events and the scan's answer
 * arrive through on_event and on_answer, which update the shared LiveScan under its mutex and wake
 * whoever waits on its condition. The progress line on stderr is erased before anything else is
 * written and redrawn once the state is updated. At the end print_outcome writes the table and
 * sentences, or in JSON mode just the comparison, the summary having gone out with the answer.
 */
#include "cli/scan_output.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "base/common/text.hpp"
#include "cli/display_width.hpp"
#include "cli/text_table.hpp"
#include "core/commands/scan_event_json.hpp"
#include "core/commands/scan_summary_json.hpp"
#include "core/compare/comparison_json.hpp"
#include "core/compare/constants.hpp"
#include "core/export/constants.hpp"
#include "core/export/csv.hpp"
#include "core/scan/constants.hpp"
#include "core/session/device_list.hpp"
#include "platform/path_text.hpp"

namespace korvo::cli {

std::string units_text(std::size_t count) {
    return count == 1 ? "1 unit" : std::to_string(count) + " units";
}

namespace {

using Clock = std::chrono::steady_clock;

// Said when there was nothing to search: no adapter and no range.
constexpr std::string_view no_network = "No network connection to search.";

// How many are starting up, cannot be reached or answer slowly, when any. A unit not reachable
// gave no MAC either, but is counted only as not reachable.
std::string starting_suffix(const std::vector<Device>& devices) {
    // Starting and unreachable exclude each other here, but slow is counted on its own, so one
    // unit can appear in two of the parts.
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
    // Each part brings its own leading "; " because the text is put just before a sentence's full
    // stop; with no such network it stays empty.
    std::string text;
    for (const OutsideRange& outside : summary.outside_range) {
        text += "; " + units_text(outside.units) + " answered on " + format_network(outside.network) +
                ", outside the checked range";
    }
    return text;
}

// Seconds with one decimal, rounded.
std::string seconds_text(Clock::duration elapsed) {
    // Adding 50 before the whole-number division rounds to the nearest tenth: 1249 ms gives 12,
    // "1.2 s", and 1250 ms gives 13, "1.3 s".
    const auto tenths = (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

std::vector<Device> in_table_order(std::vector<Device> devices) {
    const auto first_address = [](const Device& device) -> std::uint64_t {
        return device.ips.empty() ? std::uint64_t{1} << 32 : device.ips.front().value;
    };
    // Stable, so units with the same first address, or with none, keep the order they came in.
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const Device& a, const Device& b) { return first_address(a) < first_address(b); });
    return devices;
}

bool listening(const LiveScan& live) {
    // The order matters: there is no answer until the scan call returns one, and value() is read
    // only once ok() has ruled out an error.
    return live.answer && live.answer->ok() && live.answer->value().listening;
}

void clear_progress_line(const LiveScan& live) {
    if (live.progress_line) {
        // "\r" goes back to the first column and "\033[K" erases from there to the end of the
        // line, so a shorter text leaves no remains of a longer one.
        std::cerr << "\r\033[K" << std::flush;
    }
}

// Takes no lock itself; on_event and on_answer call it with live.mutex held, as it reads the
// answer, the progress and the devices they change.
void draw_progress_line(const LiveScan& live) {
    if (!live.progress_line) {
        return;
    }
    std::string text;
    if (listening(live)) {
        // A total of 0 would read "0 of 0 addresses checked", so that case gets the general text
        // below.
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

namespace {

// One device event, kept as the page keeps it; a line when something shown changed.
void take_device(LiveScan& live, const DeviceEvent& change) {
    const Device& device = change.device;
    const auto before =
        std::find_if(live.devices.begin(), live.devices.end(), [&](const Device& d) { return d.key == device.key; });
    // Taken as text before the event is applied: afterwards the old state is gone, and a change to
    // the vector can leave the iterator invalid.
    const auto cells_before = before != live.devices.end() ? export_cells(*before) : std::vector<std::string>();
    const bool is_new = apply_device_event(live.devices, change).is_new;
    // Compares exported cells, so a change in a field that is not exported prints no line. The
    // device list is updated all the same.
    const bool shown_changed = is_new || cells_before != export_cells(device);
    if (!live.json && shown_changed) {
        auto cells = export_cells(device);
        if (device.firmware) {
            // Labelled because this line has no column headings, and only after the comparison
            // above, so that the label does not count as a change.
            cells[csv::firmware_column] = "firmware " + cells[csv::firmware_column];
        }
        // Must follow the firmware label: erasing empty cells shifts the later ones, and the
        // column index would no longer fit.
        std::erase(cells, "");
        *live.out << (is_new ? "found    " : "updated  ") << terminal_safe(join(cells, "  ")) << std::endl;
    }
}

// std::visit picks the overload by the event's type. The operators can be const and still change
// the scan, since live is a reference.
struct EventTaker {
    LiveScan& live;
    void operator()(const ProgressEvent& progress) const { live.progress = progress; }
    void operator()(const DeviceEvent& change) const { take_device(live, change); }
    void operator()(const ListenEndedEvent&) const { live.listen_ended = true; }
};

// Whole minutes, rounded down: a duration of 90 seconds would be given as 1.
long listen_minutes() {
    return std::chrono::duration_cast<std::chrono::minutes>(scan::listen_duration).count();
}

// The page's closing text for a scan, with the units it kept from the events.
std::string summary_sentence(const LiveScan& live, const ScanSummary& summary) {
    const std::string units = units_text(live.devices.size());
    const std::string outside = outside_range_text(summary);
    // Asked before the other endings, so a listening that ran its full time is reported as such
    // whatever the summary says.
    if (live.listen_ended) {
        return "Stopped listening after " + std::to_string(listen_minutes()) + " minutes: " + units + " found" +
               starting_suffix(live.devices) + outside + ".";
    }
    if (summary.cancelled) {
        return "Stopped: " + units + " found so far" + outside + ".";
    }
    const auto elapsed = std::chrono::milliseconds(summary.elapsed_ms);
    const auto total = summary.total;
    // For two units, one of them starting up, 12340 ms and a total of 254: "Scan complete: 2 units
    // found (1 starting up) in 12.3 s, 254 addresses checked." With a total of 0 the address part
    // is left out.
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

// "Compared with FILE: 3 new, 2 changed, 40 unchanged, 1 missing."
std::string comparison_sentence(const std::filesystem::path& path, const Comparison& comparison) {
    const ChangeCounts counts = change_counts(comparison);
    return "Compared with " + path_text(path) + ": " + std::to_string(counts.added) + " new, " +
           std::to_string(counts.changed) + " changed, " + std::to_string(counts.unchanged) + " unchanged, " +
           std::to_string(counts.missing) + " missing.";
}

}  // namespace

void on_event(LiveScan& live, const ScanEvent& event) {
    std::lock_guard lock(live.mutex);
    // Once closed is set, a late event neither prints nor changes the devices.
    if (live.closed) {
        return;
    }
    clear_progress_line(live);
    if (live.json) {
        // An indent of -1 keeps each event on one line, and the replace handler puts U+FFFD in
        // place of invalid UTF-8, where the default would throw.
        std::cout << nlohmann::ordered_json(event).dump(-1, ' ', false,
                                                        nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
    }
    // Runs in JSON mode too: the device list is still needed there for the count in the progress
    // line.
    std::visit(EventTaker{live}, event);
    draw_progress_line(live);
    live.changed.notify_all();
}

// A failed answer prints nothing here; it is stored like a good one for the waiting side to
// handle.
void on_answer(LiveScan& live, Result<ScanSummary> answer) {
    std::lock_guard lock(live.mutex);
    clear_progress_line(live);
    if (answer && live.json) {
        nlohmann::ordered_json line = {{"type", "summary"}};
        // Merged into the object that already holds "type", so "type" stays the first key of the
        // line.
        line.update(nlohmann::ordered_json(answer.value()));
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    } else if (answer && answer.value().listening) {
        std::cerr << "Listening for units still starting up, for " << listen_minutes() << " minutes; Ctrl+C stops.\n";
    }
    // Moved only after its last use above, and before the redraw, which reads live.answer to tell
    // listening from searching.
    live.answer = std::move(answer);
    draw_progress_line(live);
    live.changed.notify_all();
}

// comparison is null when there is nothing to compare with; compared_with is then not read. The
// rows come from devices in the order given, while the sentence counts live.devices.
void print_outcome(const LiveScan& live, const ScanSummary& summary, const std::vector<Device>& devices,
                   const Comparison* comparison, const std::filesystem::path& compared_with) {
    if (!live.json) {
        std::vector<std::string> header(csv::columns.begin(), csv::columns.end());
        std::vector<std::vector<std::string>> rows;
        if (comparison) {
            // The heading for the extra column goes with compared_rows; the plain rows below have
            // just the CSV columns.
            header.emplace_back(compare::change_column);
            rows = compared_rows(devices, *comparison);
        } else {
            for (const auto& device : devices) {
                rows.push_back(export_cells(device));
            }
        }
        // With no rows the table is left out whole, headings included, and the summary sentence
        // stands alone.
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
            *live.out << comparison_sentence(compared_with, *comparison) << std::endl;
            if (comparison->earlier_resaved) {
                *live.out << compare::resaved_note << std::endl;
            }
        }
        // All three must hold: search errors are reported by the next message instead, and a total
        // above 0 means there were addresses to check.
        if (summary.searched.empty() && summary.search_errors.empty() && summary.total == 0) {
            std::cerr << no_network << '\n';
        }
        if (!summary.search_errors.empty()) {
            std::cerr << "Auto-discovery could not use: " << terminal_safe(join(summary.search_errors, "; ")) << ".\n";
        }
    }
    if (live.json && comparison) {
        nlohmann::ordered_json line = {{"type", "comparison"}, {"file", path_text(compared_with)}};
        line.update(comparison_json(*comparison, devices));
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    }
}

}  // namespace korvo::cli
