// The sweep against fake units on loopback addresses inside a network namespace of the test's own:
// there all of 127.0.0.0/8 is local, an address with a listener answers and every other address
// refuses at once. A fake unit bound to 0.0.0.0 answers on every address.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "core/sweep/constants.hpp"
#include "core/sweep/sweep_range.hpp"
#include "support/address_values.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"

namespace korvo {
namespace {

using testing::as_mac;

using testing::FakeAnswer;
using testing::FakeUnit;
using testing::FakeUnitOptions;

constexpr const char* mac_a = "00:1A:2B:3C:4D:5E";
constexpr const char* mac_b = "02:00:00:00:00:0B";

Ipv4 ip(const char* text) {
    return *parse_ipv4(text);
}

// Records what the sweep handed to the table: each identification's request.
struct Reports {
    std::mutex mutex;
    std::vector<IdentifyRequest> requests;
};

asio::awaitable<UnitIdentity> record_identify(std::shared_ptr<Reports> reports, IdentifyRequest request) {
    UnitIdentity identity{.starting = true};
    if (request.known_mac) {
        identity = UnitIdentity{.mac = request.known_mac->mac, .interface = request.known_mac->interface};
    }
    {
        std::lock_guard lock(reports->mutex);
        reports->requests.push_back(std::move(request));
    }
    co_return identity;
}

struct Progress {
    std::mutex mutex;
    std::vector<ProgressEvent> events;
    std::vector<std::chrono::steady_clock::time_point> times;  // when each event reached the sink
    std::optional<std::uint32_t> stop_after;                   // set the stop at the first progress at or past this
    std::optional<std::size_t> events_at_stop;
};

// What both kinds of sweep test share: a session whose sink records the progress (and stops the
// sweep once it reaches progress->stop_after), with a runtime inside the scanner's namespace, and
// fake units that all listen on one port.
struct SweepFixture : ::testing::Test {
    std::unique_ptr<testing::NamespaceRuntime> runtime;
    std::vector<std::unique_ptr<FakeUnit>> units;
    std::uint16_t port = 0;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::shared_ptr<StopSignal> stop = make_stop_signal();
    std::shared_ptr<ScanSession> session;

    void start_session(const testing::NetNamespace& scanner) {
        runtime = std::make_unique<testing::NamespaceRuntime>(scanner, 2);
        auto seen = progress;
        auto flag = stop;
        auto recorded = reports;
        EventSink sink{[seen, flag](const ScanEvent& event) {
            const auto* counted = std::get_if<ProgressEvent>(&event);
            if (counted == nullptr) {
                return;
            }
            std::lock_guard lock(seen->mutex);
            seen->events.push_back(*counted);
            seen->times.push_back(std::chrono::steady_clock::now());
            if (seen->stop_after && seen->events.back().scanned >= *seen->stop_after && !stop_requested(*flag)) {
                request_stop(*flag);
                seen->events_at_stop = seen->events.size();
            }
        }};
        session = make_scan_session(
            ProbeSettings{}, stop, std::move(sink), runtime->context.get_executor(),
            [recorded](IdentifyRequest request, ProbeSettings) { return record_identify(recorded, request); });
    }

    void TearDown() override {
        session.reset();
        units.clear();
        runtime.reset();
    }

    // A fake unit on address in the namespace, on the port of the first; nullptr (and a test
    // failure) when it cannot start.
    FakeUnit* start_unit(const testing::NetNamespace& ns, const char* address) {
        const FakeUnitOptions options{ip(address), port};
        units.push_back(testing::run_in(ns, [options] { return std::make_unique<FakeUnit>(options); }));
        if (units.back() == nullptr) {
            ADD_FAILURE() << "no fake unit on " << address;
            return nullptr;
        }
        port = units.back()->port();
        return units.back().get();
    }

    SweepSettings settings(std::uint32_t concurrency = sweep::concurrency) const {
        return SweepSettings{
            .connect_timeout = 2500ms, .exchange_timeout = 2s, .concurrency = concurrency, .port = port};
    }

    // The sweep's counts; nullopt (and a test failure, and a stop) when it does not end in time.
    // The sweep runs on a strand, as every command does: the branches of its `||` waits must not
    // complete at once on the runtime's two threads.
    std::optional<SweepCounts> run_sweep(const char* first, const char* last, SweepSettings with,
                                         std::chrono::seconds limit) {
        auto result = asio::co_spawn(asio::make_strand(runtime->context),
                                     sweep_range(session, with, ip(first), ip(last)), asio::use_future);
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the sweep did not end";
            request_stop(*stop);
            return std::nullopt;
        }
        const SweepCounts counts = result.get();
        // What the sweep found is identified after it hands the address over, as a scan's
        // settling waits for.
        auto settled = asio::co_spawn(runtime->context, session->wait_for_identifications(limit), asio::use_future);
        if (settled.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the identifications did not end";
        }
        return counts;
    }

    std::vector<IdentifyRequest> reported() {
        std::lock_guard lock(reports->mutex);
        return reports->requests;
    }

    std::vector<ProgressEvent> progress_events() {
        std::lock_guard lock(progress->mutex);
        return progress->events;
    }
};

struct SweepRun : SweepFixture {
    std::optional<testing::NetNamespace> ns = testing::create_namespace();

    void SetUp() override {
        ASSERT_TRUE(ns.has_value());
        start_session(*ns);
    }

    // A fake unit on address (0.0.0.0 for every address).
    FakeUnit& add_unit(const char* address) { return *start_unit(*ns, address); }

    std::optional<SweepCounts> sweep(const char* first, const char* last, SweepSettings with) {
        return run_sweep(first, last, with, 60s);
    }
};

// The address each request named in its Host line, in arrival order.
std::vector<std::uint32_t> requested_addresses(const FakeUnit& unit) {
    std::vector<std::uint32_t> addresses;
    for (const auto& request : unit.requests()) {
        const auto start = request.find("Host: ") + 6;
        addresses.push_back(parse_ipv4(request.substr(start, request.find("\r\n", start) - start))->value);
    }
    return addresses;
}

void expect_progress_runs_from_zero_to(const std::vector<ProgressEvent>& events, std::uint32_t total) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().scanned, 0u);
    EXPECT_EQ(events.back().scanned, total);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].total, total);
        if (i > 0) {
            EXPECT_LT(events[i - 1].scanned, events[i].scanned);
        }
    }
}

TEST_F(SweepRun, ReportsTheAddressesThatGiveAMacAndCountsAllOthers) {
    add_unit("127.0.1.5").answer("/api/mac", testing::http_answer(200, std::string(mac_a) + "\n"));
    add_unit("127.0.1.200").answer("/api/mac", testing::http_answer(200, "02-00-00-00-00-0b (wlan0)"));
    add_unit("127.0.1.77").answer("/api/mac", testing::http_answer(404, mac_a));
    add_unit("127.0.1.78").answer("/api/mac", testing::http_answer(200, "00:00:00:00:00:00"));
    add_unit("127.0.1.79").answer("/api/mac", testing::http_answer(200, "<html>hello</html>"));

    const auto counts = sweep("127.0.1.0", "127.0.1.255", settings());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 256u);
    EXPECT_EQ(counts->total, 256u);
    for (const auto& unit : units) {
        EXPECT_EQ(unit->request_count("/api/mac"), 1u) << format_ipv4(unit->address());
        EXPECT_EQ(unit->request_count(), 1u);
    }
    auto requests = reported();
    std::sort(requests.begin(), requests.end(),
              [](const IdentifyRequest& a, const IdentifyRequest& b) { return a.address < b.address; });
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].address, ip("127.0.1.5"));
    EXPECT_EQ(requests[0].known_mac, (MacAnswer{as_mac(mac_a), std::nullopt}));
    EXPECT_EQ(requests[1].address, ip("127.0.1.200"));
    EXPECT_EQ(requests[1].known_mac, (MacAnswer{as_mac(mac_b), "wlan0"}));
    EXPECT_EQ(requests[1].server_text, std::nullopt);
    EXPECT_EQ(requests[1].fallback_mac, std::nullopt);
    expect_progress_runs_from_zero_to(progress_events(), 256);
}

TEST_F(SweepRun, ARangeOfOneAddressSendsTheFirstAndTheLastProgress) {
    add_unit("127.0.1.5").answer("/api/mac", testing::http_answer(200, mac_a));
    const auto counts = sweep("127.0.1.5", "127.0.1.5", settings());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 1u);
    EXPECT_EQ(counts->total, 1u);
    const auto events = progress_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].scanned, 0u);
    EXPECT_EQ(events[1].scanned, 1u);
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(SweepRun, OneWorkerAsksTheAddressesInAscendingOrder) {
    FakeUnit& everywhere = add_unit("0.0.0.0");
    everywhere.answer_others(testing::http_answer_unframed(404, ""));
    const auto counts = sweep("127.0.2.250", "127.0.3.40", settings(1));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 47u);
    const auto addresses = requested_addresses(everywhere);
    ASSERT_EQ(addresses.size(), 47u);
    for (std::uint32_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(addresses[i], ip("127.0.2.250").value + i);
    }
    EXPECT_EQ(everywhere.peak_connections(), 1u);
}

TEST_F(SweepRun, SixtyFourWorkersAskEveryAddressOnceAndNeverHoldMoreThanSixtyFourConnections) {
    FakeUnit& everywhere = add_unit("0.0.0.0");
    // Answers that end with the connection (no length) and come late keep every worker busy; the
    // fake unit closes its side before the client can finish, so its count never runs ahead.
    FakeAnswer slow = testing::http_answer_unframed(404, "");
    slow.delay = 20ms;
    everywhere.answer_others(slow);

    const auto counts = sweep("127.0.3.0", "127.0.4.255", settings());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 512u);
    auto addresses = requested_addresses(everywhere);
    std::sort(addresses.begin(), addresses.end());
    ASSERT_EQ(addresses.size(), 512u);
    for (std::uint32_t i = 0; i < addresses.size(); ++i) {
        ASSERT_EQ(addresses[i], ip("127.0.3.0").value + i) << "an address skipped or asked twice";
    }
    EXPECT_LE(everywhere.peak_connections(), 64u);
    EXPECT_GT(everywhere.peak_connections(), 1u);
    expect_progress_runs_from_zero_to(progress_events(), 512);
}

// The unit always answers after one and a half exchange time-outs: only the second attempt, with
// twice the time, hears it.
TEST_F(SweepRun, ATimeOutIsTriedOnceMoreWithTwiceTheTime) {
    FakeUnit& unit = add_unit("127.0.1.5");
    const SweepSettings with = settings();  // an exchange time-out of 2 s
    unit.answer("/api/mac", {.bytes = testing::http_answer(200, mac_a).bytes, .delay = with.exchange_timeout * 3 / 2});
    const auto counts = sweep("127.0.1.5", "127.0.1.5", with);
    ASSERT_TRUE(counts);
    EXPECT_EQ(unit.request_count("/api/mac"), 2u);
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(SweepRun, ACountHeldBackIsSentOnceResultsPause) {
    // Three addresses refuse at once, within 80 ms of the first event; the fourth answers late.
    FakeUnit& unit = add_unit("127.0.1.4");
    FakeAnswer late = testing::http_answer(404, "");
    late.delay = 800ms;
    unit.answer("/api/mac", late);
    const auto counts = sweep("127.0.1.1", "127.0.1.4", settings());
    ASSERT_TRUE(counts);
    const auto events = progress_events();
    expect_progress_runs_from_zero_to(events, 4);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2].scanned, 3u) << "the count of 3 waited for the last result";
}

// Five units answer only after the time that makes an address slow; the others come one after
// another, 30 ms each, through the three workers left. Progress comes at most every 80 ms unless
// the slow addresses change, and names at most three of them, the lowest.
TEST_F(SweepRun, ProgressKeepsItsRateAndNamesTheThreeLowestSlowAddresses) {
    for (const char* address : {"127.0.1.3", "127.0.1.5", "127.0.1.6", "127.0.1.8", "127.0.1.9"}) {
        FakeAnswer slow = testing::http_answer(404, "");
        slow.delay = sweep::slow_after + 600ms;
        add_unit(address).answer("/api/mac", slow);
    }
    for (int host = 20; host < 60; ++host) {
        FakeAnswer quick = testing::http_answer(404, "");
        quick.delay = 30ms;
        add_unit(("127.0.1." + std::to_string(host)).c_str()).answer("/api/mac", quick);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto counts = sweep("127.0.1.1", "127.0.1.59", settings(8));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(counts);
    const auto events = progress_events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().scanned, 0u);
    EXPECT_EQ(events.back().scanned, 59u);

    const std::vector<Ipv4> lowest = {ip("127.0.1.3"), ip("127.0.1.5"), ip("127.0.1.6")};
    bool named_lowest = false;
    std::size_t at_rate = 0;  // events after the first that neither change the slow ones nor end
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& waiting = events[i].waiting;
        EXPECT_LE(waiting.size(), sweep::slow_shown) << "event " << i;
        EXPECT_TRUE(std::is_sorted(waiting.begin(), waiting.end())) << "event " << i;
        named_lowest = named_lowest || waiting == lowest;
        if (i > 0) {
            EXPECT_LE(events[i - 1].scanned, events[i].scanned) << "event " << i;
        }
        if (i > 0 && i + 1 < events.size() && waiting == events[i - 1].waiting) {
            ++at_rate;
        }
    }
    EXPECT_TRUE(named_lowest) << "the three lowest slow addresses were never named";
    // The rate: however the machine delays the events, no more than one per 80 ms of the sweep.
    EXPECT_LE(at_rate, static_cast<std::size_t>(elapsed / sweep::progress_interval) + 1) << at_rate << " events";
}

TEST_F(SweepRun, AStopAbandonsAProbeOnAUnitThatSaysNothingAndClosesItsConnection) {
    FakeUnit& unit = add_unit("127.0.1.5");
    unit.answer("/api/mac", testing::silent_answer());
    SweepSettings patient = settings();
    patient.exchange_timeout = 120s;
    auto result = asio::co_spawn(asio::make_strand(runtime->context),
                                 sweep_range(session, patient, ip("127.0.1.1"), ip("127.0.1.9")), asio::use_future);
    ASSERT_TRUE(unit.wait_for_requests(1, 10s));
    request_stop(*stop);
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the sweep waited for the silent unit";
    const SweepCounts counts = result.get();
    EXPECT_LT(counts.scanned, counts.total);
    EXPECT_TRUE(unit.wait_for_no_connections(10s)) << "the abandoned probe kept its connection";
}

TEST_F(SweepRun, AStopEndsTheSweepAndTheWorkersTakeNoMoreAddresses) {
    FakeUnit& everywhere = add_unit("0.0.0.0");
    everywhere.answer_others(testing::http_answer_unframed(404, ""));
    progress->stop_after = 1;

    const auto counts = sweep("127.8.0.0", "127.8.255.255", settings());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->total, 65536u);
    EXPECT_LT(counts->scanned, counts->total);
    {
        std::lock_guard lock(progress->mutex);
        ASSERT_TRUE(progress->events_at_stop.has_value());
        EXPECT_EQ(progress->events.size(), *progress->events_at_stop) << "progress sent after the stop";
        EXPECT_LE(progress->events.back().scanned, counts->scanned);
    }

    // Every worker ends, releasing its share of the session: after that no request can come, and
    // once the last connection has closed the unit has seen every one.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(session.use_count(), 1) << "a worker goes on after the stop";
    ASSERT_TRUE(everywhere.wait_for_no_connections(10s));
    EXPECT_LT(everywhere.request_count(), counts->scanned + sweep::queue_capacity + 2 * sweep::concurrency + 1);
}

// Sweeps of ranges on a link shared with a units namespace over a veth pair, where the scanner's
// neighbour resolution (ARP) runs as on a real network: an address nobody holds stays silent.
struct SweepLink : SweepFixture {
    std::optional<testing::LinkedNamespaces> net = testing::create_linked_namespaces();

    void SetUp() override {
        ASSERT_TRUE(net.has_value());
        start_session(net->scanner);
    }

    // A unit on address in the units' namespace, which holds the address already.
    void serve(const char* address) {
        FakeUnit* unit = start_unit(net->units, address);
        ASSERT_NE(unit, nullptr);
        unit->answer("/api/mac", testing::http_answer(200, mac_a));
    }

    // A unit holding address (with the given prefix) on the units' end of the link.
    void add_unit(const char* address, const char* prefix) {
        ASSERT_TRUE(net->add_units_address(std::string(address) + prefix));
        serve(address);
    }

    std::optional<SweepCounts> sweep(const char* first, const char* last) {
        return run_sweep(first, last, settings(), 120s);
    }

    std::vector<Ipv4> reported_addresses() {
        std::lock_guard lock(reports->mutex);
        std::vector<Ipv4> addresses;
        for (const auto& request : reports->requests) {
            addresses.push_back(request.address);
        }
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }

    // The scanner's neighbour entries in a state, as `ip neigh` names it (FAILED, INCOMPLETE).
    std::size_t neighbours(const std::string& state) {
        const auto listed = testing::shell_output("ip -n " + net->scanner.name + " -4 neigh show nud all");
        std::size_t count = 0;
        std::size_t at = 0;
        while (listed && (at = listed->find(state, at)) != std::string::npos) {
            ++count;
            at += state.size();
        }
        return count;
    }

    // Waits until the scanner's neighbour entry for address shows state (bounded).
    bool wait_for_neighbour(const char* address, const std::string& state, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto shown = testing::shell_output("ip -n " + net->scanner.name + " -4 neigh show " + address);
            if (shown && shown->find(state) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Makes the scanner's own resolution of address fail, as any program sending to a silent
    // address would: a datagram, then the kernel's ARP requests that nobody answers.
    bool fail_resolution(const char* address) {
        const Ipv4 target = ip(address);
        const bool sent = testing::run_in(net->scanner, [target] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            to.sin_addr.s_addr = htonl(target.value);
            const bool ok =
                fd >= 0 && ::sendto(fd, nullptr, 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
            if (fd >= 0) {
                ::close(fd);
            }
            return ok;
        });
        return sent && wait_for_neighbour(address, "FAILED", 20s);
    }

    // A counter of the scanner namespace's /proc/net/snmp, such as ("Tcp:", "ActiveOpens").
    std::optional<std::uint64_t> snmp_count(const std::string& protocol, const std::string& counter) {
        const auto snmp = testing::shell_output("ip netns exec " + net->scanner.name + " cat /proc/net/snmp");
        if (!snmp) {
            return std::nullopt;
        }
        std::istringstream lines(*snmp);
        std::string names;
        std::string values;
        while (std::getline(lines, names) && std::getline(lines, values)) {
            if (names.rfind(protocol, 0) != 0) {
                continue;
            }
            std::istringstream name_words(names);
            std::istringstream value_words(values);
            std::string name;
            std::string value;
            while (name_words >> name && value_words >> value) {
                if (name == counter) {
                    return std::stoull(value);
                }
            }
        }
        return std::nullopt;
    }

    // The TCP connections the scanner's namespace has begun.
    std::optional<std::uint64_t> connects_begun() { return snmp_count("Tcp:", "ActiveOpens"); }

    // The datagrams sent in the scanner's namespace: the Linux resolver asks with one each.
    std::optional<std::uint64_t> datagrams_sent() { return snmp_count("Udp:", "OutDatagrams"); }

    // The most neighbour entries in state seen at once while the sweep runs. The kernel drops
    // FAILED entries at its next garbage collection (every 15 s or so), so what the table holds
    // once the sweep has ended says nothing.
    std::optional<SweepCounts> sweep_watching(const char* first, const char* last, const std::string& state,
                                              std::size_t& most) {
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                most = std::max(most, neighbours(state));
                std::this_thread::sleep_for(100ms);
            }
        });
        auto counts = sweep(first, last);
        done = true;
        watcher.join();
        return counts;
    }
};

TEST_F(SweepLink, AnOnLinkRangeSettlesSilentAddressesByResolutionAndFindsEveryUnit) {
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/22"));
    add_unit("10.77.0.20", "/22");
    add_unit("10.77.1.100", "/22");
    add_unit("10.77.3.254", "/22");
    ASSERT_TRUE(net->add_units_address("10.77.2.50/22"));  // present, nothing on the port

    const auto connects_before = connects_begun();
    ASSERT_TRUE(connects_before);
    std::size_t failed = 0;
    const auto counts = sweep_watching("10.77.0.0", "10.77.3.255", "FAILED", failed);
    ASSERT_TRUE(counts);
    // One connection to each present address (three units, one address without a server) and to
    // the network's own and broadcast addresses, which are never asked about; none to the 1018
    // silent ones, which the system's resolution settled.
    const auto connects_after = connects_begun();
    ASSERT_TRUE(connects_after);
    EXPECT_EQ(*connects_after - *connects_before, 6u) << "connection attempts reached silent addresses";
    EXPECT_EQ(counts->scanned, 1024u);
    EXPECT_EQ(counts->total, 1024u);
    EXPECT_EQ(reported_addresses(), (std::vector<Ipv4>{ip("10.77.0.20"), ip("10.77.1.100"), ip("10.77.3.254")}));
    {
        std::lock_guard lock(progress->mutex);
        expect_progress_runs_from_zero_to(progress->events, 1024);
    }
    EXPECT_GT(failed, 100u) << "the silent addresses were not settled by resolution";
}

TEST_F(SweepLink, AUnitOnAnAddressWhoseResolutionFailedBeforeTheSweepIsFound) {
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/25"));
    ASSERT_TRUE(fail_resolution("10.77.0.60"));
    add_unit("10.77.0.60", "/25");
    const auto counts = sweep("10.77.0.1", "10.77.0.126");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 126u);
    EXPECT_EQ(reported_addresses(), (std::vector<Ipv4>{ip("10.77.0.60")}));
}

TEST_F(SweepLink, ARangeBehindARouterIsProbedWithoutResolution) {
    // The units' namespace routes for 10.88.0.0/25 and holds two of its addresses; it forwards
    // nothing, so the others stay silent.
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/24"));
    ASSERT_TRUE(net->add_units_address("10.77.0.2/24"));
    ASSERT_TRUE(net->scanner.ip("route add 10.88.0.0/24 via 10.77.0.2"));
    ASSERT_TRUE(net->units.ip("addr add 10.88.0.5/32 dev lo"));
    ASSERT_TRUE(net->units.ip("addr add 10.88.0.90/32 dev lo"));
    ASSERT_NO_FATAL_FAILURE(serve("10.88.0.5"));
    ASSERT_NO_FATAL_FAILURE(serve("10.88.0.90"));

    const auto counts = sweep("10.88.0.0", "10.88.0.127");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 128u);
    EXPECT_EQ(reported_addresses(), (std::vector<Ipv4>{ip("10.88.0.5"), ip("10.88.0.90")}));
    EXPECT_EQ(neighbours("FAILED") + neighbours("INCOMPLETE"), 0u);
}

TEST_F(SweepLink, WithoutResolutionOnTheLinkEveryAddressIsProbedAsBefore) {
    // A link that does no ARP: the unit is reached through a fixed neighbour entry.
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/24"));
    ASSERT_TRUE(net->scanner.ip("link set scan0 arp off"));
    add_unit("10.77.0.70", "/24");
    const auto mac_of = [](const testing::NetNamespace& ns, const char* interface) {
        auto text = testing::shell_output("ip netns exec " + ns.name + " cat /sys/class/net/" + interface + "/address");
        return text ? text->substr(0, text->find('\n')) : std::string();
    };
    ASSERT_TRUE(
        net->scanner.ip("neigh replace 10.77.0.70 lladdr " + mac_of(net->units, "unit0") + " dev scan0 nud permanent"));
    ASSERT_TRUE(
        net->units.ip("neigh replace 10.77.0.1 lladdr " + mac_of(net->scanner, "scan0") + " dev unit0 nud permanent"));
    const auto counts = sweep("10.77.0.0", "10.77.0.127");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->scanned, 128u);
    EXPECT_EQ(reported_addresses(), (std::vector<Ipv4>{ip("10.77.0.70")}));
    EXPECT_EQ(neighbours("FAILED"), 0u);
}

// The process's new descriptors held to six, far fewer than the 64 workers need, while every
// address of a range behind a router stays silent, so that each connect holds its descriptor until
// its time-out. With the usual patience the shortage is waited out and every address gets its
// connection attempt; with a patience shorter than the connects, the addresses that never got a
// descriptor are counted as not checked, never as silent.
TEST_F(SweepLink, ADescriptorShortageIsWaitedOutAndWhatOutlastsThePatienceIsNotChecked) {
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/24"));
    ASSERT_TRUE(net->add_units_address("10.77.0.2/24"));
    ASSERT_TRUE(net->scanner.ip("route add 10.88.0.0/24 via 10.77.0.2"));
    SweepSettings with = settings();
    with.port = 80;
    with.connect_timeout = 300ms;
    // The sweep's lasting descriptors (the connect poller's set) are made before the limit.
    ASSERT_TRUE(run_sweep("10.88.0.200", "10.88.0.200", with, 60s));

    struct Case {
        const char* name;
        Duration patience;
        bool all_checked;
    };
    for (const Case& c : {Case{"waited out", shortage_patience, true}, Case{"outlasting", 100ms, false}}) {
        SCOPED_TRACE(c.name);
        // New descriptors take the lowest free numbers below the limit: leave six of them.
        std::set<int> open;
        if (DIR* listing = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(listing)) {
                open.insert(std::atoi(entry->d_name));
            }
            ::closedir(listing);
        }
        int limit = 0;
        for (int free_numbers = 0; free_numbers < 6; ++limit) {
            free_numbers += open.contains(limit) ? 0 : 1;
        }
        const auto connects_before = connects_begun();
        ASSERT_TRUE(connects_before);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit few = saved;
        few.rlim_cur = static_cast<rlim_t>(limit);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        with.shortage_patience = c.patience;
        const auto counts = run_sweep("10.88.0.1", "10.88.0.64", with, 60s);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->scanned, 64u);
        const auto connects_after = connects_begun();
        ASSERT_TRUE(connects_after);
        // Every address either had its connection attempt or is not checked.
        EXPECT_EQ(*connects_after - *connects_before + counts->not_checked, 64u) << "an address was taken for silent";
        if (c.all_checked) {
            EXPECT_EQ(counts->not_checked, 0u);
        } else {
            EXPECT_GT(counts->not_checked, 0u);
        }
    }
}

TEST_F(SweepLink, AStopDuringResolutionEndsItWithTheSweep) {
    ASSERT_TRUE(net->add_scanner_address("10.77.0.1/22"));
    add_unit("10.77.0.20", "/22");
    auto result =
        asio::co_spawn(asio::make_strand(runtime->context),
                       sweep_range(session, settings(), ip("10.77.0.0"), ip("10.77.3.255")), asio::use_future);
    // Stopped once the system is resolving addresses the sweep asked about.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (neighbours("INCOMPLETE") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(neighbours("INCOMPLETE"), 0u) << "nothing was asked";
    request_stop(*stop);
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the sweep waited for resolution";
    const SweepCounts counts = result.get();
    EXPECT_LT(counts.scanned, counts.total);

    // Nothing is asked after the stop: once the kernel has settled every resolution asked before
    // the sweep ended, no more datagrams have been sent.
    const auto asked = datagrams_sent();
    ASSERT_TRUE(asked);
    const auto settled_by = std::chrono::steady_clock::now() + 20s;
    while (neighbours("INCOMPLETE") > 0 && std::chrono::steady_clock::now() < settled_by) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(neighbours("INCOMPLETE"), 0u);
    EXPECT_EQ(datagrams_sent(), asked) << "the resolution asked after the sweep ended";
}

}  // namespace
}  // namespace korvo
