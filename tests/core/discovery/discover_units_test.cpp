// Discovery against simulated units in network namespaces of the test's own: the scanner's
// sockets live in one namespace, the units in another, joined by a veth pair.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "core/discovery/constants.hpp"
#include "core/discovery/discover_units.hpp"
#include "core/discovery/ssdp_datagram.hpp"
#include "support/address_values.hpp"
#include "support/netns.hpp"
#include "support/ssdp_texts.hpp"
#include "support/ssdp_units.hpp"
#include "support/unit_site.hpp"

namespace korvo {
namespace {

using testing::as_mac;
using testing::texts;

using namespace std::chrono_literals;
using testing::korvo_unit;
using testing::SimulatedUnit;
using testing::SsdpSimulator;
using Clock = std::chrono::steady_clock;

constexpr auto discovery_wait_limit = 20s;  // bounds every wait; the machine may be slow and busy

Ipv4 ip(const char* text) {
    return *parse_ipv4(text);
}

// Identification stand-in: records each request and answers with the MAC the unit announced.
struct IdentifyLog {
    std::mutex mutex;
    std::map<std::string, IdentifyRequest> requests;  // by dotted address
    int count = 0;
};

asio::awaitable<UnitIdentity> logged_identify(std::shared_ptr<IdentifyLog> log, IdentifyRequest request) {
    std::lock_guard lock(log->mutex);
    log->requests.emplace(format_ipv4(request.address), request);
    ++log->count;
    co_return UnitIdentity{.mac = request.fallback_mac, .product = Product::Orb, .starting = !request.fallback_mac};
}

// The scanner's side: namespaces, a runtime inside the scanner namespace and a session on it.
struct DiscoveryNetwork {
    testing::LinkedNamespaces network;
    std::unique_ptr<testing::NamespaceRuntime> runtime;
    std::shared_ptr<IdentifyLog> log = std::make_shared<IdentifyLog>();
    std::shared_ptr<StopSignal> stop = make_stop_signal();
    std::shared_ptr<ScanSession> session;

    explicit DiscoveryNetwork(testing::LinkedNamespaces linked) : network(std::move(linked)) {
        runtime = std::make_unique<testing::NamespaceRuntime>(network.scanner);
        start_session();
    }

    // A new session with an empty table and log, for one more run on the same network.
    void start_session() {
        log = std::make_shared<IdentifyLog>();
        auto identify_log = log;
        session = make_scan_session(
            ProbeSettings{}, stop, EventSink{[](const ScanEvent&) {}}, runtime->context.get_executor(),
            [identify_log](IdentifyRequest request, ProbeSettings) { return logged_identify(identify_log, request); });
    }

    // Runs one discovery call to its end and the identifications it started.
    std::optional<DiscoveryResult> discover_all(std::vector<Ipv4> addresses, Duration window) {
        auto call = asio::co_spawn(asio::make_strand(runtime->context),
                                   discover_units(std::move(addresses), window, session), asio::use_future);
        if (call.wait_for(window + discovery_wait_limit) != std::future_status::ready) {
            ADD_FAILURE() << "discovery did not end";
            return std::nullopt;
        }
        auto settled = asio::co_spawn(asio::make_strand(runtime->context),
                                      session->wait_for_identifications(discovery_wait_limit), asio::use_future);
        settled.wait_for(discovery_wait_limit + 5s);
        return call.get();
    }

    std::optional<std::vector<SearchFailure>> discover(std::vector<Ipv4> addresses, Duration window) {
        auto result = discover_all(std::move(addresses), window);
        return result ? std::optional(std::move(result->failures)) : std::nullopt;
    }

    std::map<std::string, IdentifyRequest> requests() {
        std::lock_guard lock(log->mutex);
        return log->requests;
    }
};

std::optional<DiscoveryNetwork> make_network(const std::vector<std::string>& scanner_addresses,
                                             const std::vector<std::string>& unit_addresses) {
    auto linked = testing::create_linked_namespaces();
    if (!linked) {
        return std::nullopt;
    }
    for (const auto& address : scanner_addresses) {
        if (!linked->add_scanner_address(address)) {
            return std::nullopt;
        }
    }
    for (const auto& address : unit_addresses) {
        if (!linked->add_units_address(address)) {
            return std::nullopt;
        }
    }
    return std::optional<DiscoveryNetwork>(std::in_place, std::move(*linked));
}

// A unit's search response grown to exactly `size` bytes with a header of padding.
std::string padded_response(std::string_view mac_digits, std::size_t size) {
    const std::string response = testing::search_response(testing::unit_usn(mac_digits), "Orb", "192.0.2.1");
    const std::string header_start = "X-PAD: ";
    const std::size_t first_line_end = response.find("\r\n") + 2;
    const std::size_t padding = size - response.size() - header_start.size() - 2;
    return response.substr(0, first_line_end) + header_start + std::string(padding, 'a') + "\r\n" +
           response.substr(first_line_end);
}

// A hundred answers from distinct loopback addresses wait on a search socket, far fewer than its
// buffer holds: one drain, as after one wake-up, reads and reports every one of them.
TEST(DiscoverUnits, OneWakeUpReadsEveryAnswerWaiting) {
    constexpr std::uint32_t answer_count = 100;
    asio::io_context context;  // runs the identifications the drain starts, once it is over
    auto log = std::make_shared<IdentifyLog>();
    auto session = make_scan_session(
        ProbeSettings{}, make_stop_signal(), EventSink{[](const ScanEvent&) {}}, context.get_executor(),
        [log](IdentifyRequest request, ProbeSettings) { return logged_identify(log, request); });

    const Ipv4 local = ip("127.79.1.1");
    asio::ip::udp::socket search(context, asio::ip::udp::endpoint(asio::ip::address_v4(local.value), 0));
    search.set_option(asio::ip::udp::socket::receive_buffer_size(ssdp::socket_receive_buffer));
    search.non_blocking(true);
    for (std::uint32_t i = 0; i < answer_count; ++i) {
        const Ipv4 unit{ip("127.79.2.1").value + i};
        asio::ip::udp::socket sender(context, asio::ip::udp::endpoint(asio::ip::address_v4(unit.value), 0));
        char digits[13];
        std::snprintf(digits, sizeof digits, "02cc0000%04x", i);
        // Loopback hands the datagram to the receiving socket's queue before send_to returns.
        sender.send_to(asio::buffer(testing::search_response(testing::unit_usn(digits),
                                                             "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2", "192.0.2.1")),
                       search.local_endpoint());
    }

    ReceiveBuffer buffer;
    drain_answers(search, local, buffer, session);
    const auto deadline = Clock::now() + discovery_wait_limit;
    while (Clock::now() < deadline && [&] {
        std::lock_guard lock(log->mutex);
        return log->count < static_cast<int>(answer_count);
    }()) {
        context.restart();  // it stops whenever it runs out of work
        context.run_for(10ms);
    }
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->requests.size(), answer_count) << "answers left waiting after the drain";
}

TEST(DiscoverUnits, FindsUnitsThroughEveryAdapterAndDropsEverythingElse) {
    auto net = make_network({"10.77.0.1/24", "10.77.0.2/24"},
                            {"10.77.0.11/24", "10.77.0.12/24", "10.77.0.13/24", "10.77.0.14/24", "10.77.0.15/24",
                             "10.77.0.16/24", "10.77.0.17/24", "10.77.0.18/24"});
    ASSERT_TRUE(net);
    const std::string orb_server = "Linux/4.14 UPnP/1.1 Korvo37-ORB/1.4.2";
    const std::vector<SimulatedUnit> units = {
        korvo_unit(ip("10.77.0.11"), "0011aabbcc11", orb_server),
        {ip("10.77.0.12"), {testing::notify(testing::unit_usn("0011aabbcc12"), "ssdp:alive")}},
        {ip("10.77.0.13"), {padded_response("0011aabbcc13", ssdp::receive_buffer)}},
        {ip("10.77.0.14"), {padded_response("0011aabbcc14", ssdp::receive_buffer + 1)}},
        korvo_unit(ip("10.77.0.15"), "0011aabbcc15", "Orb \xFF\xFE"),  // not UTF-8
        {ip("10.77.0.16"), {testing::foreign_response("10.77.0.16")}},
        {ip("10.77.0.17"), {testing::notify(testing::unit_usn("0011aabbcc17"), "ssdp:byebye")}},
        {ip("10.77.0.18"), {}},  // speaks only after the last search
    };
    auto simulator = SsdpSimulator::start(net->network.units, ip("10.77.0.11"), units);
    ASSERT_TRUE(simulator);

    const Duration window = 3s;
    const auto started = Clock::now();
    auto call = std::async(std::launch::async, [&] {
        return net->discover({ip("10.77.0.1"), ip("10.77.0.2")}, window);
    });
    // Once both sockets have sent their third search, a unit announces itself by unicast to each.
    ASSERT_TRUE(simulator->wait_for_searches(6, discovery_wait_limit));
    for (const auto& [sender, count] : simulator->searches_by_sender()) {
        simulator->send(ip("10.77.0.18"), sender, testing::notify(testing::unit_usn("0011aabbcc18"), "ssdp:alive"));
    }
    const auto failures = call.get();
    const auto ended = Clock::now();

    ASSERT_TRUE(failures);
    EXPECT_TRUE(failures->empty());
    EXPECT_GE(ended - started, window);

    const auto requests = net->requests();
    std::set<std::string> found;
    for (const auto& [address, request] : requests) {
        found.insert(address);
    }
    EXPECT_EQ(found, (std::set<std::string>{"10.77.0.11", "10.77.0.12", "10.77.0.13", "10.77.0.18"}));
    if (requests.contains("10.77.0.11")) {
        EXPECT_EQ(requests.at("10.77.0.11").fallback_mac, as_mac("00:11:AA:BB:CC:11"));
        EXPECT_EQ(requests.at("10.77.0.11").server_text, orb_server);
        EXPECT_EQ(requests.at("10.77.0.11").known_mac, std::nullopt);
    }
    if (requests.contains("10.77.0.12")) {  // a notification's SERVER is not used
        EXPECT_EQ(requests.at("10.77.0.12").fallback_mac, as_mac("00:11:AA:BB:CC:12"));
        EXPECT_EQ(requests.at("10.77.0.12").server_text, std::nullopt);
    }
    if (requests.contains("10.77.0.13")) {
        EXPECT_EQ(requests.at("10.77.0.13").fallback_mac, as_mac("00:11:AA:BB:CC:13"));
    }
    {
        const auto devices = net->session->read_table([](const DeviceTable& table) { return table.devices(); }).first;
        ASSERT_TRUE(devices.contains("00:11:AA:BB:CC:11"));
        const Device& orb = devices.at("00:11:AA:BB:CC:11");
        EXPECT_TRUE(orb.by_discovery);
        EXPECT_FALSE(orb.by_sweep);
        EXPECT_EQ(texts(orb.ips), std::vector<std::string>{"10.77.0.11"});
    }

    // Exactly three searches left each socket, byte for byte, to the group, with a TTL of 2, the
    // last of them not before half the window.
    const auto searches = simulator->searches_by_sender();
    ASSERT_EQ(searches.size(), 2u);
    std::set<std::string> searching_addresses;
    for (const auto& [sender, count] : searches) {
        searching_addresses.insert(sender.address().to_string());
        EXPECT_EQ(count, 3) << sender;
    }
    EXPECT_EQ(searching_addresses, (std::set<std::string>{"10.77.0.1", "10.77.0.2"}));
    std::map<asio::ip::udp::endpoint, Clock::time_point> last_search;
    for (const auto& heard : simulator->heard()) {
        EXPECT_EQ(heard.bytes, search_datagram());
        EXPECT_EQ(heard.ttl, 2);
        EXPECT_EQ(format_ipv4(heard.destination), "239.255.255.250");
        last_search[heard.sender] = heard.at;
    }
    for (const auto& [sender, at] : last_search) {
        EXPECT_GE(at - started, window / 2) << sender;
    }
}

TEST(DiscoverUnits, AnAddressThatCannotBeUsedIsOneFailureAndTheOthersAreSearched) {
    auto net = make_network({"10.77.0.1/24"}, {"10.77.0.11/24"});
    ASSERT_TRUE(net);
    auto simulator = SsdpSimulator::start(net->network.units, ip("10.77.0.11"),
                                          {korvo_unit(ip("10.77.0.11"), "0011aabbcc11", "Orb")});
    ASSERT_TRUE(simulator);

    const auto failures = net->discover({ip("10.77.0.250"), ip("10.77.0.1")}, 1s);

    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->size(), 1u);
    EXPECT_EQ(format_ipv4(failures->front().address), "10.77.0.250");
    EXPECT_EQ(failures->front().error, "Cannot assign requested address (os error 99)");
    const auto searches = simulator->searches_by_sender();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches.begin()->first.address().to_string(), "10.77.0.1");
    EXPECT_EQ(searches.begin()->second, 3);
    EXPECT_TRUE(net->requests().contains("10.77.0.11"));
}

TEST(DiscoverUnits, AStopEndsTheSearchesAtOnce) {
    auto net = make_network({"10.77.0.1/24"}, {"10.77.0.11/24"});
    ASSERT_TRUE(net);
    auto simulator = SsdpSimulator::start(net->network.units, ip("10.77.0.11"),
                                          {korvo_unit(ip("10.77.0.11"), "0011aabbcc11", "Orb")});
    ASSERT_TRUE(simulator);

    // Stopped before it starts: at most the first search leaves, and nothing is reported.
    request_stop(*net->stop);
    const Duration window = 20s;
    auto started = Clock::now();
    auto failures = net->discover({ip("10.77.0.1")}, window);
    ASSERT_TRUE(failures);
    EXPECT_TRUE(failures->empty());
    EXPECT_LT(Clock::now() - started, window / 4);
    EXPECT_LE(simulator->searches_by_sender().size(), 1u);
    for (const auto& [sender, searches] : simulator->searches_by_sender()) {
        EXPECT_EQ(searches, 1);
    }
    EXPECT_EQ(net->log->count, 0);
    simulator.reset();
    net.reset();

    // Stopped during the window, after the first search: the later searches never leave.
    auto later = make_network({"10.77.0.1/24"}, {"10.77.0.11/24"});
    ASSERT_TRUE(later);
    auto quiet = SsdpSimulator::start(later->network.units, ip("10.77.0.11"), {});
    ASSERT_TRUE(quiet);
    std::thread stopper([&] {
        quiet->wait_for_searches(1, 10s);
        request_stop(*later->stop);
    });
    started = Clock::now();
    failures = later->discover({ip("10.77.0.1")}, window);
    stopper.join();
    ASSERT_TRUE(failures);
    EXPECT_LT(Clock::now() - started, window / 4);
    ASSERT_EQ(quiet->searches_by_sender().size(), 1u);
    EXPECT_EQ(quiet->searches_by_sender().begin()->second, 1);
}

// Whether a UDP socket of the calling thread's namespace is bound to the address.
bool udp_socket_bound_to(Ipv4 address) {
    std::ifstream table("/proc/thread-self/net/udp");
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", htonl(address.value));  // the kernel prints it in memory order
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(std::string(" ") + hex + ":") != std::string::npos) {
            return true;
        }
    }
    return false;
}

asio::awaitable<bool> abandoned_after(std::vector<Ipv4> addresses, Duration window, Duration patience,
                                      std::shared_ptr<ScanSession> session) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, patience);
    const auto outcome = co_await (discover_units(std::move(addresses), window, std::move(session)) ||
                                   timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 1;
}

TEST(DiscoverUnits, AbandoningTheCallEndsTheSearchesAndClosesTheSockets) {
    auto net = make_network({"10.77.0.1/24", "10.77.0.2/24"}, {"10.77.0.11/24"});
    ASSERT_TRUE(net);
    auto simulator = SsdpSimulator::start(net->network.units, ip("10.77.0.11"), {});
    ASSERT_TRUE(simulator);

    const Duration window = 4s;  // the second search would leave after 1 s
    auto call = asio::co_spawn(asio::make_strand(net->runtime->context),
                               abandoned_after({ip("10.77.0.1"), ip("10.77.0.2")}, window, 300ms, net->session),
                               asio::use_future);
    ASSERT_TRUE(simulator->wait_for_searches(2, discovery_wait_limit));
    EXPECT_TRUE(testing::run_in(net->network.scanner, [] { return udp_socket_bound_to(ip("10.77.0.1")); }));
    ASSERT_EQ(call.wait_for(discovery_wait_limit), std::future_status::ready);
    EXPECT_TRUE(call.get());

    EXPECT_FALSE(testing::run_in(net->network.scanner, [] { return udp_socket_bound_to(ip("10.77.0.1")); }));
    EXPECT_FALSE(testing::run_in(net->network.scanner, [] { return udp_socket_bound_to(ip("10.77.0.2")); }));
    std::this_thread::sleep_for(1500ms);  // past the second search's time
    for (const auto& [sender, count] : simulator->searches_by_sender()) {
        EXPECT_EQ(count, 1) << sender;
    }
}

// The kernel's count of UDP datagrams dropped for a full receive buffer, in the calling thread's
// namespace: the value under RcvbufErrors on the second "Udp:" line of /proc/net/snmp.
long receive_buffer_errors() {
    std::ifstream table("/proc/thread-self/net/snmp");
    std::vector<std::vector<std::string>> udp_lines;
    std::string line;
    while (std::getline(table, line)) {
        if (line.starts_with("Udp: ")) {
            std::istringstream words(line.substr(5));
            udp_lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
    }
    if (udp_lines.size() < 2) {
        return -1;
    }
    const auto& names = udp_lines[0];
    const auto column = std::find(names.begin(), names.end(), "RcvbufErrors") - names.begin();
    return static_cast<std::size_t>(column) < udp_lines[1].size() ? std::stol(udp_lines[1][column]) : -1;
}

// 500 units on the units' end of the link, 10.77.1.1 upwards, each answering every search.
std::vector<SimulatedUnit> burst_units(std::vector<Ipv4>& addresses) {
    std::vector<SimulatedUnit> units;
    for (std::uint32_t i = 0; i < 500; ++i) {
        const Ipv4 address{ip("10.77.1.1").value + i};
        char digits[13];
        std::snprintf(digits, sizeof digits, "02aa0000%04x", i);
        addresses.push_back(address);
        units.push_back(korvo_unit(address, digits, "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2"));
    }
    return units;
}

// A big site answers a search with hundreds of datagrams within a moment: every one of them is read,
// in every run, whether they come in one instant or spread over MX.
TEST(DiscoverUnits, EveryUnitOfABurstOfFiveHundredIsFoundInEveryRun) {
    constexpr int runs = 10;
    const Duration window = 3s;  // long enough for answers spread over 2 s after the first search
    for (const auto spread : {0ms, 2000ms}) {
        SCOPED_TRACE("answers spread over " + std::to_string(spread.count()) + " ms");
        auto net = make_network({"10.77.0.1/16"}, {"10.77.0.11/16"});
        ASSERT_TRUE(net);
        std::vector<Ipv4> addresses;
        auto units = burst_units(addresses);
        ASSERT_TRUE(testing::add_unit_addresses(net->network, addresses, 16));
        auto simulator = SsdpSimulator::start(net->network.units, ip("10.77.0.11"), std::move(units), spread);
        ASSERT_TRUE(simulator);
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            net->start_session();
            const long errors_before = testing::run_in(net->network.scanner, receive_buffer_errors);
            const auto result = net->discover_all({ip("10.77.0.1")}, window);
            const long errors_after = testing::run_in(net->network.scanner, receive_buffer_errors);
            ASSERT_TRUE(result);
            ASSERT_EQ(result->searched.size(), 1u);
            EXPECT_EQ(net->requests().size(), addresses.size());
            // The buffer asked for holds a whole burst wherever the system grants it.
            if (result->searched.front().receive_buffer >= ssdp::socket_receive_buffer) {
                EXPECT_EQ(errors_after, errors_before);
            }
            if (::testing::Test::HasFailure()) {
                break;
            }
        }
    }
}

TEST(DiscoverUnits, NoAddressesEndsAtOnce) {
    asio::io_context context;
    auto log = std::make_shared<IdentifyLog>();
    auto session =
        make_scan_session(ProbeSettings{}, make_stop_signal(), EventSink{}, context.get_executor(),
                          [log](IdentifyRequest request, ProbeSettings) { return logged_identify(log, request); });
    auto call = asio::co_spawn(context, discover_units({}, 1h, session), asio::use_future);
    context.run_for(discovery_wait_limit);
    ASSERT_EQ(call.wait_for(discovery_wait_limit), std::future_status::ready);
    const auto result = call.get();
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.searched.empty());
}

}  // namespace
}  // namespace korvo
