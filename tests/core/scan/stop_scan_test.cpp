// A stop in each phase of a scan against the simulated unit site: the scan answers within the 1 s
// the product promises (a listening scan, which has answered already, ends its listening), every
// task of it ends (its session, which the last task releases, is gone) and the units see no
// connection of it any more, within a bound far below the listening pause and a hung unit's 29 s.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "core/probe/constants.hpp"
#include "core/scan/site_scan.hpp"
#include "core/scan/start_scan.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/unit_site.hpp"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
using testing::answered;
using testing::ScanAnswer;
using testing::site_adapter;
using testing::UnitSite;

// What the product promises: Stop answers within a second in every phase.
constexpr Duration stop_promise = 1s;
// For the clean-up after the answer: generous for a loaded machine, yet far below the 10 s
// listening pause and the time a unit that never answers holds a probe or an identification.
constexpr Duration stop_limit = 5s;
// Only keeps a broken phase from hanging the test.
constexpr std::chrono::milliseconds phase_limit = 30s;

bool wait_until(const std::function<bool()>& done, Duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool any_asked(const UnitSite& site, std::string_view path) {
    for (const auto& unit : site.web) {
        if (unit->request_count(std::string(path)) > 0) {
            return true;
        }
    }
    return false;
}

// One scan, started with the phase's settings, up to the moment the phase is under way.
struct Scan {
    ScanState state;
    std::future<ScanAnswer> answer;
    std::shared_ptr<std::atomic<bool>> swept = std::make_shared<std::atomic<bool>>(false);  // the last progress
    std::weak_ptr<void> session_alive;  // expires when the session's last task has ended
};

struct Phase {
    const char* name;
    std::string start;
    std::string end;
    bool listen = false;
    std::function<void(UnitSite&, ScanSettings&)> prepare;
    // Waits until the phase is under way; false when it never is.
    std::function<bool(UnitSite&, Scan&)> reached;
};

ScanSettings quick_scan() {
    ScanSettings settings;
    settings.discovery_window = 500ms;
    return settings;
}

// The scan has answered and goes on listening.
bool answered_listening(Scan& scan) {
    if (scan.answer.wait_for(phase_limit) != std::future_status::ready) {
        return false;
    }
    const ScanAnswer answer = scan.answer.get();
    return answer && answer->ok() && answer->value().listening;
}

const Phase phases[] = {
    {.name = "discovery",
     .prepare = [](UnitSite&, ScanSettings& settings) { settings.discovery_window = 300s; },
     .reached = [](UnitSite& site, Scan&) { return site.ssdp->wait_for_searches(1, phase_limit); }},
    {.name = "sweep, every probe held by a unit that never answers",
     .start = "10.77.0.10",
     .end = "30",
     .prepare =
         [](UnitSite& site, ScanSettings& settings) {
             for (const auto& unit : site.web) {
                 unit->answer(std::string(paths::mac), testing::silent_answer());
             }
             settings.sweep.exchange_timeout = 300s;
         },
     .reached = [](UnitSite& site,
                   Scan&) { return wait_until([&] { return any_asked(site, paths::mac); }, phase_limit); }},
    {.name = "settling, an identification held by a unit that never answers",
     .start = "10.77.0.10",
     .end = "30",
     .prepare =
         [](UnitSite& site, ScanSettings& settings) {
             for (const auto& unit : site.web) {
                 unit->answer(std::string(paths::identity), testing::silent_answer());
             }
             settings.discovery_window = 100ms;
             settings.identify.exchange_timeout = 300s;
             settings.identify_wait = 300s;
         },
     .reached =
         [](UnitSite& site, Scan& scan) {
             return wait_until([&] { return *scan.swept && any_asked(site, paths::identity); }, phase_limit);
         }},
    {.name = "the pause between listening passes",
     .listen = true,
     .prepare = [](UnitSite&, ScanSettings& settings) { settings.listen_pause = scan::listen_pause; },
     .reached = [](UnitSite&, Scan& scan) { return answered_listening(scan); }},
    {.name = "a listening pass",
     .listen = true,
     .prepare =
         [](UnitSite&, ScanSettings& settings) {
             // The first pass has the same window: long enough to outlast the stop bound, short
             // enough for the test.
             settings.discovery_window = 10s;
             settings.listen_pause = 200ms;
         },
     .reached =
         [](UnitSite& site, Scan& scan) {
             if (!answered_listening(scan)) {
                 return false;
             }
             return site.ssdp->wait_for_searches(search_count(site) + 1, phase_limit);
         }},
};

TEST(StopScan, EndsTheScanPromptlyInEveryPhase) {
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        auto site = testing::start_unit_site();
        ASSERT_NE(site, nullptr);
        testing::NamespaceRuntime runtime(site->net.scanner, 2);
        ScanSettings settings = quick_scan();
        phase.prepare(*site, settings);

        Scan scan;
        // The sink lives as long as the session: the test keeps only a weak hold on what it holds.
        auto alive = std::make_shared<int>(0);
        scan.session_alive = alive;
        EventSink sink{[alive, swept = scan.swept](const ScanEvent& event) {
            if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
                *swept = progress->scanned == progress->total;
            }
        }};
        alive.reset();
        scan.answer = asio::co_spawn(
            asio::make_strand(runtime.context),
            answered(start_scan_with(
                scan.state, StartScanArgs{.range = plan_range(phase.start, phase.end).value(), .listen = phase.listen},
                std::move(sink), settings, {site_adapter()})),
            asio::use_future);
        ASSERT_TRUE(phase.reached(*site, scan)) << "the phase was never reached";
        ASSERT_FALSE(scan.session_alive.expired()) << "the scan ended before the stop";

        const auto stopped_at = Clock::now();
        stop_scan(scan.state);
        if (!phase.listen) {
            ASSERT_EQ(scan.answer.wait_for(stop_limit), std::future_status::ready) << "no answer after the stop";
            const auto answered_after = Clock::now() - stopped_at;
            EXPECT_LE(answered_after, stop_promise)
                << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(answered_after).count()
                << " ms";
            const ScanAnswer answer = scan.answer.get();
            ASSERT_TRUE(answer && answer->ok());
            EXPECT_TRUE(answer->value().cancelled);
            EXPECT_FALSE(answer->value().listening);
        }
        EXPECT_TRUE(wait_until([&] { return scan.session_alive.expired(); }, stop_limit))
            << "a task of the scan goes on after the stop";
        if (phase.listen) {
            // The listening task is the scan's last: its end is the stop's answer.
            const auto ended_after = Clock::now() - stopped_at;
            EXPECT_LE(ended_after, stop_promise)
                << "listening ended after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(ended_after).count() << " ms";
        }
        for (const auto& unit : site->web) {
            EXPECT_TRUE(unit->wait_for_no_connections(stop_limit))
                << format_ipv4(unit->address()) << " stays connected";
        }
        std::lock_guard lock(scan.state.mutex);
        EXPECT_EQ(scan.state.current, nullptr);
    }
}

}  // namespace
}  // namespace korvo
