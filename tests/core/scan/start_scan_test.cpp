// Whole scans against simulated units in network namespaces: discovery, sweep and identification
// over real sockets, port 80 included.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "core/probe/constants.hpp"
#include "core/scan/site_scan.hpp"
#include "core/scan/start_scan.hpp"
#include "core/session/device_list.hpp"
#include "support/address_values.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/unit_site.hpp"

namespace korvo {
namespace {

using testing::network;
using testing::texts;

using testing::answered;
using testing::FakeUnit;
using testing::http_answer;
using testing::NamespaceRuntime;
using testing::ScanAnswer;
using testing::site_adapter;
using testing::UnitSite;

// Every message a scan sends, as the page would receive it.
struct EventLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScanEvent> events;

    std::vector<ScanEvent> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool wait_until(const std::function<bool(const std::vector<ScanEvent>&)>& done, Duration limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done(events); });
    }
};

EventSink sink_to(const std::shared_ptr<EventLog>& log) {
    return EventSink{[log](const ScanEvent& event) {
        {
            std::lock_guard lock(log->mutex);
            log->events.push_back(event);
        }
        log->changed.notify_all();
    }};
}

template <class Event>
std::vector<Event> of_type(const std::vector<ScanEvent>& events) {
    std::vector<Event> found;
    for (const ScanEvent& event : events) {
        if (const auto* one = std::get_if<Event>(&event)) {
            found.push_back(*one);
        }
    }
    return found;
}

bool listen_ended(const std::vector<ScanEvent>& events) {
    return !of_type<ListenEndedEvent>(events).empty();
}

// The page's list built from the device events, in table order (by first address).
std::vector<Device> page_devices(const std::vector<ScanEvent>& events) {
    std::vector<Device> devices;
    for (const DeviceEvent& event : of_type<DeviceEvent>(events)) {
        apply_device_event(devices, event);
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const Device& a, const Device& b) { return a.ips.front() < b.ips.front(); });
    return devices;
}

const std::string site_label = "scan0 (10.77.0.1)";

// After a stop the scan answers at once; this bound only keeps a hung scan from hanging the test.
constexpr Duration stop_answer_limit = 5s;

// The arguments as the command's reader types them: the range planned, the adapter's address read.
StartScanArgs args(std::string_view start, std::string_view end, bool listen = false,
                   std::optional<std::string> adapter = std::nullopt) {
    auto range = plan_range(start, end);
    EXPECT_TRUE(range.ok()) << range.error().message;
    return StartScanArgs{.range = range.ok() ? *range : std::nullopt,
                         .adapter = adapter ? parse_ipv4(*adapter) : std::nullopt,
                         .listen = listen};
}

ScanSettings with_window(Duration window) {
    ScanSettings settings;  // sweep and identification on port 80, as in every scan
    settings.discovery_window = window;
    return settings;
}

ScanSettings listening_settings(Duration duration) {
    ScanSettings settings = with_window(1s);
    settings.listen_pause = 1s;
    settings.listen_duration = duration;
    return settings;
}

class StartScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = testing::start_unit_site();
        ASSERT_NE(site, nullptr);
        runtime = std::make_unique<NamespaceRuntime>(site->net.scanner, 2);
    }

    std::future<ScanAnswer> spawn_scan(ScanState& scan_state, StartScanArgs scan_args,
                                       const std::shared_ptr<EventLog>& events, ScanSettings settings,
                                       std::vector<Adapter> adapters = {site_adapter()}) {
        return asio::co_spawn(
            asio::make_strand(runtime->context),
            answered(start_scan_with(scan_state, std::move(scan_args), sink_to(events), settings, std::move(adapters))),
            asio::use_future);
    }

    // The scan's answer, or a failed test when it does not come within the limit.
    static ScanAnswer answer_of(std::future<ScanAnswer>& scan, Duration limit = 20s) {
        if (scan.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the scan did not answer in time";
            return std::nullopt;
        }
        return scan.get();
    }

    std::unique_ptr<UnitSite> site;
    ScanState state;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::unique_ptr<NamespaceRuntime> runtime;  // last: its tasks use everything above
};

TEST_F(StartScanTest, RangeScanFindsEveryUnitWithItsDetails) {
    auto scan = spawn_scan(state, args("10.77.0.10", "30"), log, with_window(2s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    const ScanSummary& summary = answer->value();

    const auto expected = testing::site_devices(true);
    EXPECT_EQ(page_devices(log->snapshot()), expected);
    EXPECT_EQ(summary.found, expected.size());
    EXPECT_EQ(summary.starting, 1u);
    EXPECT_EQ(summary.scanned, 21u);
    EXPECT_EQ(summary.total, 21u);
    EXPECT_GE(summary.elapsed_ms, 2000u);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.searched, std::vector<std::string>{site_label});
    EXPECT_TRUE(summary.search_errors.empty());
    EXPECT_FALSE(summary.listening);
    EXPECT_TRUE(summary.outside_range.empty());  // the range covers every unit discovery heard

    const auto progress = of_type<ProgressEvent>(log->snapshot());
    ASSERT_GE(progress.size(), 2u);
    for (const auto& [event, scanned] : {std::pair{progress.front(), 0u}, std::pair{progress.back(), 21u}}) {
        EXPECT_EQ(event.scanned, scanned);
        EXPECT_EQ(event.total, 21u);
        EXPECT_TRUE(event.waiting.empty());
    }

    // A scan that ends without listening leaves no stop behind.
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, nullptr);
}

TEST_F(StartScanTest, DiscoveryOnlyScanFindsTheSsdpUnits) {
    auto scan = spawn_scan(state, args("", " \t"), log, with_window(2s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    const ScanSummary& summary = answer->value();

    EXPECT_EQ(page_devices(log->snapshot()), testing::site_devices(false));
    EXPECT_EQ(summary.found, 5u);
    EXPECT_EQ(summary.scanned, 0u);
    EXPECT_EQ(summary.total, 0u);
    EXPECT_EQ(summary.searched, std::vector<std::string>{site_label});
    EXPECT_TRUE(of_type<ProgressEvent>(log->snapshot()).empty());
    // Nothing asked the unit that only the sweep can find.
    const auto& old_unit = *std::find_if(site->web.begin(), site->web.end(),
                                         [](const auto& unit) { return unit->address() == make_ipv4(10, 77, 0, 15); });
    EXPECT_EQ(old_unit->request_count(), 0u);
}

TEST_F(StartScanTest, WithoutDiscoveryOneSweepChecksEveryPartOfTheRangeAndNothingElse) {
    // Parts out of order and overlapping; listening asked for, which needs discovery.
    StartScanArgs parts = args("10.77.0.15, 10.77.0.10-11, 10.77.0.11-12", "", true);
    parts.discovery = false;
    // A searching scan would wait for this window, far beyond the answer's limit.
    auto scan = spawn_scan(state, std::move(parts), log, with_window(300s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    const ScanSummary& summary = answer->value();
    EXPECT_EQ(summary.scanned, 4u);
    EXPECT_EQ(summary.total, 4u);
    EXPECT_TRUE(summary.searched.empty());
    EXPECT_TRUE(summary.search_errors.empty());
    EXPECT_FALSE(summary.listening);
    EXPECT_EQ(search_count(*site), 0u);

    const std::vector<Ipv4> checked = {make_ipv4(10, 77, 0, 10), make_ipv4(10, 77, 0, 11), make_ipv4(10, 77, 0, 12),
                                       make_ipv4(10, 77, 0, 15)};
    const auto is_checked = [&](Ipv4 address) {
        return std::find(checked.begin(), checked.end(), address) != checked.end();
    };
    std::vector<Device> expected;
    for (Device device : testing::site_devices(true)) {
        if (is_checked(device.ips.front())) {
            device.by_discovery = false;
            device.server.reset();
            expected.push_back(device);
        }
    }
    EXPECT_EQ(page_devices(log->snapshot()), expected);
    EXPECT_EQ(summary.found, expected.size());
    for (const auto& unit : site->web) {
        if (!is_checked(unit->address())) {
            EXPECT_EQ(unit->request_count(), 0u) << format_ipv4(unit->address());
        }
    }
    const auto progress = of_type<ProgressEvent>(log->snapshot());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().scanned, 4u);
    EXPECT_EQ(progress.back().total, 4u);
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, nullptr);
}

TEST_F(StartScanTest, OnlyTheChosenVirtualAdapterIsSearchedBesideTheOthers) {
    // The virtual adapter's address is not on this machine, so searching on it fails visibly.
    const Adapter tunnel{.name = "tun-vpn",
                         .ip = make_ipv4(10, 77, 0, 99),
                         .prefix = 32,
                         .range = make_ip_range(make_ipv4(10, 77, 0, 99), make_ipv4(10, 77, 0, 99)),
                         .is_virtual = true};
    struct Case {
        std::optional<std::string> chosen;
        bool tunnel_searched;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"10.77.0.99", true}, Case{"10.77.0.1", false}}) {
        SCOPED_TRACE(c.chosen.value_or("null"));
        ScanState own_state;
        auto scan = spawn_scan(own_state, args("", "", false, c.chosen), std::make_shared<EventLog>(),
                               with_window(500ms), {site_adapter(), tunnel});
        const auto answer = answer_of(scan);
        ASSERT_TRUE(answer && answer->ok());
        EXPECT_EQ(answer->value().searched, std::vector<std::string>{site_label});
        if (c.tunnel_searched) {
            ASSERT_EQ(answer->value().search_errors.size(), 1u);
            EXPECT_TRUE(answer->value().search_errors[0].starts_with("tun-vpn (10.77.0.99): "));
            EXPECT_TRUE(answer->value().search_errors[0].ends_with(" (os error 99)"));
        } else {
            EXPECT_TRUE(answer->value().search_errors.empty());
        }
    }
}

TEST_F(StartScanTest, ListeningTurnsTheStartingUnitReadyAndEndsWithListenEnded) {
    const auto listen_started = std::chrono::steady_clock::now();
    auto scan = spawn_scan(state, args("", "", true), log, listening_settings(6s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().listening);
    EXPECT_EQ(answer->value().starting, 1u);
    std::shared_ptr<StopSignal> listening_stop;
    {
        std::lock_guard lock(state.mutex);
        listening_stop = state.current;  // kept so that stop_scan can end the listening
    }
    ASSERT_NE(listening_stop, nullptr);

    site->make_ready();
    ASSERT_TRUE(log->wait_until([](const auto& events) { return listen_ended(events); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - listen_started, 6s);

    const auto events = log->snapshot();
    EXPECT_TRUE(std::holds_alternative<ListenEndedEvent>(events.back()));
    EXPECT_EQ(of_type<ListenEndedEvent>(events).size(), 1u);
    auto ready = testing::site_devices(false);
    auto& unit = *std::find_if(ready.begin(), ready.end(), [](const Device& d) { return d.key.ends_with("0E"); });
    unit.firmware = "1.5.0";
    unit.status = "OK";
    unit.starting = false;
    EXPECT_EQ(page_devices(events), ready);
    // The stop of the finished listening stays registered, unset; a later stop only sets it.
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, listening_stop);
    EXPECT_FALSE(stop_requested(*listening_stop));
}

TEST_F(StartScanTest, StopScanEndsListeningSilently) {
    auto scan = spawn_scan(state, args("", "", true), log, listening_settings(60s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok() && answer->value().listening);
    // The first listening pass comes after the pause, with a search of its own.
    ASSERT_TRUE(site->ssdp->wait_for_searches(search_count(*site) + 1, 10s));

    stop_scan(state);
    {
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.current, nullptr);
    }
    // A pass under way ends at once; after that no pass starts any more.
    std::this_thread::sleep_for(1500ms);
    const auto searches = search_count(*site);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(search_count(*site), searches);
    EXPECT_FALSE(listen_ended(log->snapshot()));
}

TEST_F(StartScanTest, StopDuringTheSweepAnswersCancelledBelowTotal) {
    // Above 10.77.0.30 nobody answers, so the sweep of the /24 takes several connect time-outs.
    auto scan = spawn_scan(state, args("10.77.0.10", "254", true), log, with_window(1s));
    ASSERT_TRUE(log->wait_until(
        [](const auto& events) {
            const auto progress = of_type<ProgressEvent>(events);
            return !progress.empty() && progress.back().scanned > 0;
        },
        10s));
    stop_scan(state);

    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().cancelled);
    EXPECT_EQ(answer->value().total, 245u);
    EXPECT_LT(answer->value().scanned, 245u);
    EXPECT_FALSE(answer->value().listening);
    for (const auto& progress : of_type<ProgressEvent>(log->snapshot())) {
        EXPECT_LT(progress.scanned, 245u);
    }
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, nullptr);
}

// A unit that takes the connection for /api/identity and never answers keeps its identification
// going for the whole exchange time-out; a stop abandons it and the scan answers at once.
TEST_F(StartScanTest, StopDuringSettlingAbandonsTheIdentificationsUnderWay) {
    FakeUnit& silent = **std::find_if(site->web.begin(), site->web.end(),
                                      [](const auto& unit) { return unit->address() == make_ipv4(10, 77, 0, 10); });
    silent.answer(std::string(paths::identity), testing::silent_answer());
    ScanSettings settings = with_window(100ms);  // over long before the silent unit is asked
    settings.identify.exchange_timeout = 300s;
    settings.identify_wait = 300s;
    auto scan = spawn_scan(state, args("10.77.0.10", "30"), log, settings);

    // The sweep is over, every other unit is in the list, and the silent one holds its identification.
    const std::size_t others = testing::site_devices(true).size() - 1;
    ASSERT_TRUE(log->wait_until(
        [others](const auto& events) {
            const auto progress = of_type<ProgressEvent>(events);
            return !progress.empty() && progress.back().scanned == 21 && page_devices(events).size() == others;
        },
        20s));
    for (int waited = 0; silent.request_count(std::string(paths::identity)) == 0 && waited < 200; ++waited) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(silent.request_count(std::string(paths::identity)), 1u);

    stop_scan(state);
    const auto answer = answer_of(scan, stop_answer_limit);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().cancelled);
    EXPECT_EQ(answer->value().scanned, 21u);
    EXPECT_FALSE(answer->value().listening);
    EXPECT_EQ(answer->value().found, others);  // what the table holds: the silent unit is not in it
    EXPECT_TRUE(silent.wait_for_no_connections(stop_answer_limit)) << "the abandoned connection stays open";
}

// A unit that takes the connection for /api/mac and answers nothing holds the count back: the
// progress names it while it does.
TEST_F(StartScanTest, ProgressNamesTheAddressesItWaitsFor) {
    FakeUnit& slow = **std::find_if(site->web.begin(), site->web.end(),
                                    [](const auto& unit) { return unit->address() == make_ipv4(10, 77, 0, 12); });
    slow.answer(std::string(paths::mac), testing::silent_answer());
    auto scan = spawn_scan(state, args("10.77.0.10", "13"), log, with_window(100ms));
    EXPECT_TRUE(log->wait_until(
        [](const auto& events) {
            const auto progress = of_type<ProgressEvent>(events);
            return !progress.empty() && progress.back().scanned == 3 &&
                   progress.back().waiting == std::vector<Ipv4>{make_ipv4(10, 77, 0, 12)};
        },
        20s));
    stop_scan(state);
    ASSERT_TRUE(answer_of(scan, stop_answer_limit));
    for (const auto& progress : of_type<ProgressEvent>(log->snapshot())) {
        EXPECT_LE(progress.waiting.size(), 1u);
    }
}

TEST_F(StartScanTest, StopDuringDiscoveryEndsTheWindow) {
    auto scan = spawn_scan(state, args("", ""), log, with_window(300s));
    ASSERT_TRUE(site->ssdp->wait_for_searches(1, 10s));
    stop_scan(state);
    const auto answer = answer_of(scan, stop_answer_limit);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().cancelled);
    EXPECT_EQ(answer->value().searched, std::vector<std::string>{site_label});
}

TEST_F(StartScanTest, SecondScanStopsTheFirst) {
    auto first = spawn_scan(state, args("10.77.0.10", "254"), log, with_window(1s));
    ASSERT_TRUE(log->wait_until([](const auto& events) { return !of_type<ProgressEvent>(events).empty(); }, 10s));

    const auto second_log = std::make_shared<EventLog>();
    auto second = spawn_scan(state, args("", "", true), second_log, listening_settings(60s));

    const auto first_answer = answer_of(first);
    ASSERT_TRUE(first_answer && first_answer->ok());
    EXPECT_TRUE(first_answer->value().cancelled);
    EXPECT_LT(first_answer->value().scanned, first_answer->value().total);

    const auto second_answer = answer_of(second);
    ASSERT_TRUE(second_answer && second_answer->ok());
    EXPECT_FALSE(second_answer->value().cancelled);
    EXPECT_TRUE(second_answer->value().listening);
    EXPECT_EQ(page_devices(second_log->snapshot()), testing::site_devices(false));

    // The first scan, ending after the second registered, leaves the second's stop in place.
    {
        std::lock_guard lock(state.mutex);
        ASSERT_NE(state.current, nullptr);
        EXPECT_FALSE(stop_requested(*state.current));
    }
    stop_scan(state);
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, nullptr);
}

// The adapters a test hands the scan, changed while it listens.
struct ChangingAdapters {
    std::mutex mutex;
    std::vector<Adapter> adapters;
    AdapterLister lister() {
        return [this] {
            std::lock_guard lock(mutex);
            return adapters;
        };
    }
};

// With no adapter nothing is searched and nothing is an error; listening starts when asked and lists
// the adapters again on every pass, so that a cable plugged in later still finds the units.
TEST(StartScanNothingTest, WithNoAdapterNothingIsSearchedAndListeningListsTheAdaptersOnEveryPass) {
    asio::io_context context;
    ScanState state;
    const auto log = std::make_shared<EventLog>();
    std::atomic<int> listed = 0;
    AdapterLister none = [&listed] {
        ++listed;
        return std::vector<Adapter>{};
    };
    auto scan = asio::co_spawn(
        context, answered(start_scan_with(state, args("", "", true), sink_to(log), listening_settings(60s), none)),
        asio::use_future);
    for (int ran = 0; scan.wait_for(0s) != std::future_status::ready && ran < 200; ++ran) {
        context.run_for(100ms);
    }
    ASSERT_EQ(scan.wait_for(0s), std::future_status::ready);
    const auto answer = *scan.get();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_TRUE(answer->listening);
    EXPECT_TRUE(answer->searched.empty());
    EXPECT_TRUE(answer->search_errors.empty());
    EXPECT_TRUE(answer->outside_range.empty());
    const int at_answer = listed;
    for (int ran = 0; listed < at_answer + 2 && ran < 100; ++ran) {
        context.run_for(100ms);
    }
    EXPECT_GE(listed, at_answer + 2) << "listening passes do not list the adapters";
    stop_scan(state);
    context.run_for(1s);
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.current, nullptr);
}

Device device_keyed(const std::vector<ScanEvent>& events, const std::string& key) {
    const auto devices = page_devices(events);
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.key == key; });
    return found != devices.end() ? *found : Device{};
}

// A unit that answers SSDP from 192.168.250.7, a network this computer has no address in: it is
// listed as out of reach, named by its SSDP answer, and becomes ready by itself once the computer
// gets an address there. A unit found only by the sweep while starting becomes ready too.
TEST_F(StartScanTest, ListeningPassesAskAgainTheUnitsStartingAndThoseOutOfReach) {
    const Ipv4 away = make_ipv4(192, 168, 250, 7);
    const Ipv4 sweep_only = make_ipv4(10, 77, 0, 25);
    ASSERT_TRUE(site->net.add_units_address("192.168.250.7/24"));
    auto ssdp_units = site->ssdp->units;  // the site's units, and one more answering from far away
    ssdp_units.push_back(testing::korvo_unit(away, "024b37000077", "Linux/4.14 UPnP/1.0 korvo37-orb/1.6.0"));
    site->ssdp.reset();
    site->ssdp = testing::SsdpSimulator::start(site->net.units, testing::site_first_unit, std::move(ssdp_units));
    ASSERT_TRUE(site->ssdp);
    auto starting_web = testing::start_unit_web(site->net, sweep_only);
    ASSERT_TRUE(starting_web);
    starting_web->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:25 (eth0)"));
    starting_web->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"STARTING"})"));

    ChangingAdapters adapters;
    adapters.adapters = {site_adapter()};
    auto scan = asio::co_spawn(asio::make_strand(runtime->context),
                               answered(start_scan_with(state, args("10.77.0.25", "25", true), sink_to(log),
                                                        listening_settings(60s), adapters.lister())),
                               asio::use_future);
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().listening);
    EXPECT_EQ(answer->value().unreachable, 1u);
    EXPECT_EQ(answer->value().starting, 3u);  // the site's starting unit, the sweep's and the far one
    Device unit = device_keyed(log->snapshot(), "02:4B:37:00:00:77");
    EXPECT_TRUE(unit.unreachable);
    EXPECT_TRUE(unit.starting);
    EXPECT_EQ(unit.network, network("10.77.0.0/24"));
    EXPECT_EQ(unit.http_error, "unreachable");
    // Named only by its SSDP answer, which is shown as heard and decides nothing.
    EXPECT_EQ(unit.product, Product::Unknown);
    EXPECT_EQ(unit.firmware, std::nullopt);
    EXPECT_EQ(unit.server, "Linux/4.14 UPnP/1.0 korvo37-orb/1.6.0");
    EXPECT_EQ(texts(unit.ips), std::vector<std::string>{"192.168.250.7"});
    EXPECT_TRUE(device_keyed(log->snapshot(), "02:4B:37:00:00:25").starting);

    // The sweep's unit finishes starting; the far unit's network gets an address of this computer.
    starting_web->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.7.0"})"));
    starting_web->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
    auto away_web = testing::start_unit_web(site->net, away);
    ASSERT_TRUE(away_web);
    away_web->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:77 (eth0)"));
    away_web->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.6.0"})"));
    away_web->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
    ASSERT_TRUE(site->net.add_scanner_address("192.168.250.1/24"));
    {
        std::lock_guard lock(adapters.mutex);
        const Ipv4 second = make_ipv4(192, 168, 250, 1);
        adapters.adapters.push_back(
            Adapter{.name = "scan0", .ip = second, .prefix = 24, .range = make_ip_range(second, second)});
    }

    const auto ready = [](const Device& d) { return d.mac && !d.starting && !d.unreachable && d.status == "OK"; };
    EXPECT_TRUE(log->wait_until(
        [&](const auto& events) {
            return ready(device_keyed(events, "02:4B:37:00:00:77")) && ready(device_keyed(events, "02:4B:37:00:00:25"));
        },
        30s));
    unit = device_keyed(log->snapshot(), "02:4B:37:00:00:25");
    EXPECT_TRUE(unit.by_sweep);
    EXPECT_FALSE(unit.by_discovery);
    EXPECT_EQ(device_keyed(log->snapshot(), "02:4B:37:00:00:77").network, std::nullopt);
    stop_scan(state);
}

// A unit heard over SSDP from inside the adapter's network, to which this computer's routes lead
// nowhere: its connections fail as unreachable, so it is listed as not reachable, not as starting.
TEST_F(StartScanTest, AUnitWhoseConnectionsFailAsUnreachableIsNotReachable) {
    const Ipv4 walled = make_ipv4(10, 77, 0, 40);
    ASSERT_TRUE(site->net.add_units_address("10.77.0.40/24"));
    ASSERT_TRUE(site->net.scanner.ip("route add unreachable 10.77.0.40/32"));
    auto ssdp_units = site->ssdp->units;
    ssdp_units.push_back(testing::korvo_unit(walled, "024b37000040", "Linux/4.14 UPnP/1.0 korvo37-spire/3.2"));
    site->ssdp.reset();
    site->ssdp = testing::SsdpSimulator::start(site->net.units, testing::site_first_unit, std::move(ssdp_units));
    ASSERT_TRUE(site->ssdp);
    auto walled_web = testing::start_unit_web(site->net, walled);  // it would answer, if it could be reached
    ASSERT_TRUE(walled_web);
    walled_web->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:40 (eth0)"));

    auto scan = spawn_scan(state, args("", ""), log, with_window(1s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().unreachable, 1u);
    EXPECT_EQ(answer->value().starting, 2u);  // the site's starting unit and this one
    const Device unit = device_keyed(log->snapshot(), "02:4B:37:00:00:40");
    EXPECT_TRUE(unit.unreachable);
    EXPECT_TRUE(unit.starting);
    EXPECT_EQ(unit.network, network("10.77.0.0/24"));
    EXPECT_EQ(unit.http_error, "unreachable");
    EXPECT_EQ(unit.product, Product::Unknown);
    EXPECT_EQ(unit.firmware, std::nullopt);
}

// A unit not reachable becomes ready by itself once this computer gets an address in its network,
// long before the next listening pass and with no search sent: the scan follows the adapters as the
// system lists them.
TEST_F(StartScanTest, AUnitNotReachableBecomesReadyWhenAnAdapterGetsAnAddressInItsNetwork) {
    const Ipv4 away = make_ipv4(192, 168, 250, 7);
    ASSERT_TRUE(site->net.add_units_address("192.168.250.7/24"));
    auto ssdp_units = site->ssdp->units;
    ssdp_units.push_back(testing::korvo_unit(away, "024b37000077", "Linux/4.14 UPnP/1.0 korvo37-orb/1.6.0"));
    site->ssdp.reset();
    site->ssdp = testing::SsdpSimulator::start(site->net.units, testing::site_first_unit, std::move(ssdp_units));
    ASSERT_TRUE(site->ssdp);
    auto away_web = testing::start_unit_web(site->net, away);
    ASSERT_TRUE(away_web);
    away_web->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:77 (eth0)"));
    away_web->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.6.0"})"));
    away_web->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));

    ScanSettings settings = with_window(1s);
    settings.listen_pause = 600s;  // no listening pass within the test
    settings.listen_duration = 1200s;
    auto scan = asio::co_spawn(
        asio::make_strand(runtime->context),
        answered(start_scan_with(state, args("", "", true), sink_to(log), settings, AdapterLister(list_adapters))),
        asio::use_future);
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().unreachable, 1u);
    EXPECT_EQ(answer->value().searched, std::vector<std::string>{site_label});
    const std::size_t searches = testing::search_count(*site);

    ASSERT_TRUE(site->net.add_scanner_address("192.168.250.1/24"));
    const auto ready = [](const Device& d) { return d.mac && !d.starting && !d.unreachable && d.status == "OK"; };
    EXPECT_TRUE(
        log->wait_until([&](const auto& events) { return ready(device_keyed(events, "02:4B:37:00:00:77")); }, 30s));
    EXPECT_EQ(testing::search_count(*site), searches);
    EXPECT_FALSE(listen_ended(log->snapshot()));
    stop_scan(state);
}

// Descriptors the test process holds now.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Thousands of senders that claim to be units from a network behind a gateway nobody answers for:
// each identification waits for its connect time-outs. They are still identified (a real unit can
// sit out there), but a bounded number at a time, after the units within the adapter's network; the
// scan answers on time with every unit of the site, holding no more descriptors than the bound.
TEST_F(StartScanTest, AFloodOfFarSendersLeavesDescriptorsBoundedAndEveryUnitFound) {
    constexpr std::uint32_t flood = 2000;
    std::vector<Ipv4> far;
    auto ssdp_units = std::vector<testing::SimulatedUnit>{};
    for (std::uint32_t i = 0; i < flood; ++i) {
        const Ipv4 address{make_ipv4(10, 79, 0, 1).value + i};
        char digits[13];
        std::snprintf(digits, sizeof digits, "02ff0000%04x", i);
        far.push_back(address);
        ssdp_units.push_back(testing::korvo_unit(address, digits, "Linux/4.14 UPnP/1.0 korvo37-orb/9"));
    }
    ASSERT_TRUE(testing::add_unit_addresses(site->net, far, 20));
    ASSERT_TRUE(site->net.scanner.ip("route add 10.79.0.0/20 via 10.77.0.99"));  // a gateway nobody has
    for (const auto& unit : site->ssdp->units) {  // the site's own units answer after the flood
        ssdp_units.push_back(unit);
    }
    site->ssdp.reset();
    site->ssdp = testing::SsdpSimulator::start(site->net.units, testing::site_first_unit, std::move(ssdp_units));
    ASSERT_TRUE(site->ssdp);

    const std::size_t before = open_descriptors();
    std::atomic<bool> scanning = true;
    std::atomic<std::size_t> most = before;
    std::thread watch([&] {
        while (scanning) {
            most = std::max(most.load(), open_descriptors());
            std::this_thread::sleep_for(20ms);
        }
    });
    ScanSettings settings = with_window(2s);
    settings.identify_wait = 10s;
    const auto started = std::chrono::steady_clock::now();
    auto scan = spawn_scan(state, args("", ""), log, settings);
    const auto answer = answer_of(scan, 60s);
    const auto took = std::chrono::steady_clock::now() - started;
    // Some far senders have been identified meanwhile: their connections time out through the
    // router, so they may be starting, not out of reach.
    const bool far_reported = log->wait_until(
        [](const auto& events) {
            const auto devices = page_devices(events);
            return std::count_if(devices.begin(), devices.end(), [](const Device& d) {
                       return d.key.starts_with("02:FF") && d.starting && d.http_error == "timed out";
                   }) >= 64;
        },
        30s);
    scanning = false;
    watch.join();
    stop_scan(state);

    ASSERT_TRUE(answer && answer->ok());
    EXPECT_LT(took, settings.discovery_window + settings.identify_wait + 15s);
    // The bound of identifications at once and a few more for discovery, far below the senders.
    EXPECT_LE(most - before, 64u + 16u) << "descriptors beyond the bound";
    EXPECT_TRUE(far_reported);
    const auto expected = testing::site_devices(false);
    std::vector<Device> site_units;
    for (const Device& device : page_devices(log->snapshot())) {
        if (device.key.starts_with("02:4B:37")) {
            site_units.push_back(device);
        }
    }
    EXPECT_EQ(site_units, expected);
}

// Restarts the site's SSDP simulator with one more unit answering.
void add_ssdp_unit(UnitSite& site, testing::SimulatedUnit unit) {
    auto ssdp_units = site.ssdp->units;
    ssdp_units.push_back(std::move(unit));
    site.ssdp.reset();
    site.ssdp = testing::SsdpSimulator::start(site.net.units, testing::site_first_unit, std::move(ssdp_units));
}

// A unit that answers every request late, its MAC coming on the retry, is still being identified
// when the settling ends: the scan answers with it, answering slowly, counted with the others, and
// its identification updates it later.
TEST_F(StartScanTest, AUnitStillIdentifiedWhenTheScanAnswersIsReportedAndUpdatedLater) {
    const Ipv4 slow_address = make_ipv4(10, 77, 0, 40);
    ASSERT_TRUE(site->net.add_units_address("10.77.0.40/24"));
    auto slow = testing::start_unit_web(site->net, slow_address);
    ASSERT_TRUE(slow);
    const auto late = [](std::string_view body) {
        return testing::FakeAnswer{.bytes = http_answer(200, body).bytes, .delay = 1500ms};
    };
    slow->answer(std::string(paths::mac), late("02:4B:37:00:00:40 (eth0)"));
    slow->answer(std::string(paths::identity), late(R"({"NAME":"ORB","VERSION":"3.0"})"));
    slow->answer(std::string(paths::status), late(R"({"STATUS":"OK"})"));
    add_ssdp_unit(*site, testing::korvo_unit(slow_address, "024b37000040", "Linux/4.14 UPnP/1.0 korvo37-orb/3.0"));
    ASSERT_TRUE(site->ssdp);

    // Each request times out once and is answered on the retry: at least 2.5 s each, three of
    // them, so the identification outlasts the window and the settling; the MAC comes first.
    ScanSettings settings = with_window(1s);
    settings.identify.exchange_timeout = 1s;
    settings.identify_wait = 4s;
    auto scan = spawn_scan(state, args("", ""), log, settings);
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    const auto at_answer = page_devices(log->snapshot());
    EXPECT_EQ(answer->value().found, at_answer.size());
    EXPECT_EQ(at_answer.size(), testing::site_devices(false).size() + 1);
    Device unit = device_keyed(log->snapshot(), "02:4B:37:00:00:40");
    EXPECT_TRUE(unit.answering_slowly);
    EXPECT_FALSE(unit.starting);
    EXPECT_EQ(unit.interface, "eth0");
    EXPECT_TRUE(unit.by_discovery);

    EXPECT_TRUE(log->wait_until(
        [](const auto& events) { return !device_keyed(events, "02:4B:37:00:00:40").answering_slowly; }, 30s));
    unit = device_keyed(log->snapshot(), "02:4B:37:00:00:40");
    EXPECT_EQ(unit.product, Product::Orb);
    EXPECT_EQ(unit.firmware, "3.0");
    EXPECT_EQ(unit.status, "OK");
    EXPECT_EQ(page_devices(log->snapshot()).size(), at_answer.size());
}

// A unit heard over SSDP whose web page answers 503 is starting with that failure, named by nothing
// but its SERVER text; a unit the sweep found that named no model is Unknown. Listening passes ask
// both again, and once they answer they are identified.
TEST_F(StartScanTest, ListeningAsksAgainTheUnitsWhosePageFailedAndThoseUnknown) {
    const Ipv4 busy_address = make_ipv4(10, 77, 0, 41);
    const Ipv4 unnamed_address = make_ipv4(10, 77, 0, 42);
    ASSERT_TRUE(site->net.add_units_address("10.77.0.41/24") && site->net.add_units_address("10.77.0.42/24"));
    auto busy = testing::start_unit_web(site->net, busy_address);
    auto unnamed = testing::start_unit_web(site->net, unnamed_address);
    ASSERT_TRUE(busy && unnamed);
    busy->answer_others(http_answer(503, "busy"));
    unnamed->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:42 (eth0)"));
    unnamed->answer(std::string(paths::identity), http_answer(500, ""));
    unnamed->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
    add_ssdp_unit(*site, testing::korvo_unit(busy_address, "024b37000041", "Linux/4.14 UPnP/1.0 korvo37-spire/3.0"));
    ASSERT_TRUE(site->ssdp);

    auto scan = spawn_scan(state, args("10.77.0.42", "42", true), log, listening_settings(60s));
    const auto answer = answer_of(scan);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().starting, 2u);                              // the site's starting unit and the busy one
    Device failing = device_keyed(log->snapshot(), "02:4B:37:00:00:41");  // keyed by its USN's MAC
    EXPECT_EQ(failing.http_error, "HTTP 503");
    EXPECT_TRUE(failing.starting);
    EXPECT_FALSE(failing.unreachable);
    EXPECT_EQ(failing.product, Product::Unknown);
    EXPECT_EQ(failing.server, "Linux/4.14 UPnP/1.0 korvo37-spire/3.0");
    EXPECT_EQ(device_keyed(log->snapshot(), "02:4B:37:00:00:42").product, Product::Unknown);
    // The range covers none of the units discovery heard on the adapter's network.
    EXPECT_EQ(answer->value().outside_range, (std::vector<OutsideRange>{{network("10.77.0.0/24"), 6}}));

    busy->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:41 (eth0)"));
    busy->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"SPIRE","VERSION":"3.0"})"));
    busy->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
    unnamed->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.0"})"));
    EXPECT_TRUE(log->wait_until(
        [](const auto& events) {
            const Device answered = device_keyed(events, "02:4B:37:00:00:41");
            return answered.product == Product::Spire && !answered.starting && !answered.http_error &&
                   device_keyed(events, "02:4B:37:00:00:42").product == Product::Orb;
        },
        30s));
    stop_scan(state);
}

// The command itself, with the fixed timings and the machine's adapters: here a namespace whose
// only adapter leads to a namespace where nothing answers.
TEST(StartScanCommandTest, DiscoveryOnlyScanWithNothingToFindTakesTheDiscoveryWindow) {
    auto net = testing::create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24") && net->add_units_address("10.78.0.2/24"));
    ScanState state;
    const auto log = std::make_shared<EventLog>();
    NamespaceRuntime runtime(net->scanner, 2);
    auto scan = asio::co_spawn(asio::make_strand(runtime.context),
                               answered(start_scan(state, args("", ""), sink_to(log))), asio::use_future);
    ASSERT_EQ(scan.wait_for(30s), std::future_status::ready);
    const auto answer = *scan.get();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_GE(answer->elapsed_ms, 4000u);
    EXPECT_LT(answer->elapsed_ms, 4000u + 10000u);
    EXPECT_EQ(answer->found, 0u);
    EXPECT_EQ(answer->total, 0u);
    EXPECT_EQ(answer->searched, std::vector<std::string>{"scan0 (10.78.0.1)"});
    EXPECT_TRUE(log->snapshot().empty());
}

}  // namespace
}  // namespace korvo
