// Five hundred units answering a search on loopback, sent by the test's own sender: it hears the
// search on the group through the loopback interface and answers from 500 loopback addresses, all
// in one instant or spread over 2 s. Needs no namespace, so it runs on every system the build
// targets. Under wine, where a socket bound to a loopback address sends from 127.0.0.1, each answer
// goes through a native relay that sends it from the unit's address
// (tests/support/loopback_relay.py, named in KORVO_LOOPBACK_RELAY).

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/runtime.hpp"
#include "core/discovery/constants.hpp"
#include "core/discovery/discover_units.hpp"
#include "support/ssdp_texts.hpp"

namespace korvo {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

constexpr std::uint32_t unit_count = 500;
constexpr auto burst_wait_limit = 30s;  // bounds every wait; the machine may be slow and busy

// The searcher's own loopback address, different in every run of the test, so that two runs side
// by side on one machine answer only their own searches.
Ipv4 searcher_address() {
    std::random_device random;
    return make_ipv4(127, static_cast<std::uint8_t>(60 + random() % 60), static_cast<std::uint8_t>(random() % 250), 1);
}

// The relay named by the environment ("127.0.0.1:PORT"), if any.
std::optional<udp::endpoint> relay_from_environment() {
    const char* named = std::getenv("KORVO_LOOPBACK_RELAY");
    const std::string_view text = named ? named : "";
    const auto colon = text.rfind(':');
    asio::error_code error;
    const auto address = asio::ip::make_address_v4(text.substr(0, colon), error);
    if (colon == std::string_view::npos || error) {
        return std::nullopt;
    }
    return udp::endpoint(address, static_cast<std::uint16_t>(std::atoi(named + colon + 1)));
}

Ipv4 unit_address(std::uint32_t index) {
    return Ipv4{make_ipv4(127, 77, 1, 1).value + index};
}

// The units: one socket per unit address (127.77.1.1 upwards), or the relay's, and one that hears
// the group on the loopback interface. The first search of each of the searcher's sockets (one per
// run) is answered by every unit, each once, evenly over the spread; answering the later searches
// too would hold the next run's answers back behind the spread.
struct LoopbackUnits {
    asio::io_context context;
    udp::socket group{context};
    std::vector<udp::socket> units;
    std::optional<udp::endpoint> relay;
    udp::socket relay_socket{context};
    std::vector<std::string> answers;
    Ipv4 searcher;
    Duration spread;
    std::set<udp::endpoint> answered;  // the searcher's sockets
    std::thread thread;

    LoopbackUnits(Ipv4 searcher_address, Duration answer_spread) : searcher(searcher_address), spread(answer_spread) {}
    ~LoopbackUnits() {
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }

    bool start() {
        const auto loopback = asio::ip::address_v4::loopback();
        asio::error_code error;
        group.open(udp::v4(), error);
        if (!error) {
            group.set_option(udp::socket::reuse_address(true), error);
        }
        if (!error) {
            group.bind(udp::endpoint(asio::ip::address_v4::any(), ssdp::port), error);
        }
        if (!error) {
            group.set_option(
                asio::ip::multicast::join_group(asio::ip::make_address_v4(std::string(ssdp::group)), loopback), error);
        }
        relay = relay_from_environment();
        if (relay && !error) {
            relay_socket.open(udp::v4(), error);
        }
        for (std::uint32_t i = 0; i < unit_count && !error; ++i) {
            if (!relay) {
                udp::socket& unit = units.emplace_back(context);
                unit.open(udp::v4(), error);
                if (!error) {
                    unit.bind(udp::endpoint(asio::ip::address_v4(unit_address(i).value), 0), error);
                }
            }
            char digits[13];
            std::snprintf(digits, sizeof digits, "02bb0000%04x", i);
            answers.push_back(testing::search_response(testing::unit_usn(digits),
                                                       "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2", "192.0.2.1"));
        }
        if (error) {
            ADD_FAILURE() << "the units could not be set up: " << error.message();
            return false;
        }
        return true;
    }

    void run() {
        listen();
        thread = std::thread([this] { context.run(); });
    }

    // Sends one datagram from unit `index`: from its own socket, or through the relay.
    void send(std::uint32_t index, std::string_view datagram, const udp::endpoint& to, asio::error_code& error) {
        if (!relay) {
            units[index].send_to(asio::buffer(datagram), to, 0, error);
            return;
        }
        const std::string message = asio::ip::address_v4(unit_address(index).value).to_string() + " " +
                                    to.address().to_string() + " " + std::to_string(to.port()) + "\n" +
                                    std::string(datagram);
        relay_socket.send_to(asio::buffer(message), *relay, 0, error);
    }

    // Whether the first two units' datagrams leave from their own addresses. Under wine they do
    // not from the test's own sockets: a datagram socket bound to an address of an interface is
    // bound to the whole interface instead (so that it hears broadcasts, as on Windows), and every
    // datagram leaves from 127.0.0.1.
    bool units_send_from_their_addresses() {
        udp::socket probe(context, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        for (std::uint32_t index = 0; index < 2; ++index) {
            asio::error_code error;
            send(index, "probe", probe.local_endpoint(), error);
            const auto give_up = std::chrono::steady_clock::now() + burst_wait_limit;
            while (!error && probe.available() == 0 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(10ms);
            }
            std::array<char, 16> received{};
            udp::endpoint sender;
            if (error || probe.available() == 0) {
                return false;
            }
            probe.receive_from(asio::buffer(received), sender, 0, error);
            if (error || sender.address().to_v4().to_uint() != unit_address(index).value) {
                return false;
            }
        }
        return true;
    }

    void listen() {
        auto heard = std::make_shared<std::array<char, 2048>>();
        auto sender = std::make_shared<udp::endpoint>();
        group.async_receive_from(asio::buffer(*heard), *sender,
                                 [this, heard, sender](const asio::error_code& error, std::size_t size) {
                                     if (error) {
                                         return;
                                     }
                                     const std::string_view text(heard->data(), size);
                                     if (sender->address().to_v4().to_uint() == searcher.value &&
                                         text.starts_with("M-SEARCH") && answered.insert(*sender).second) {
                                         answer(*sender);
                                     }
                                     listen();
                                 });
    }

    // Answers in the order of the units; without a spread all at once.
    void answer(const udp::endpoint& to) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < unit_count; ++i) {
            if (spread > Duration::zero()) {
                std::this_thread::sleep_until(start + spread * i / unit_count);
            }
            asio::error_code ignored;
            send(i, answers[i], to, ignored);
        }
    }
};

// Identification stand-in: counts the addresses it was asked about.
struct Asked {
    std::mutex mutex;
    std::map<std::uint32_t, int> addresses;
};

asio::awaitable<UnitIdentity> count_asked(std::shared_ptr<Asked> asked, IdentifyRequest request) {
    std::lock_guard lock(asked->mutex);
    ++asked->addresses[request.address.value];
    co_return UnitIdentity{.mac = request.fallback_mac, .product = Product::Orb};
}

TEST(LoopbackDiscovery, EveryUnitOfABurstOfFiveHundredIsFoundInEveryRun) {
    constexpr int runs = 10;
    const Duration window = 3s;  // long enough for answers spread over 2 s after the first search
    const auto runtime = start_runtime(2);
    for (const Duration spread : {Duration(0ms), Duration(2000ms)}) {
        SCOPED_TRACE("answers spread over " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(spread).count()) + " ms");
        const Ipv4 searcher = searcher_address();
        LoopbackUnits units(searcher, spread);
        ASSERT_TRUE(units.start());
        if (!units.units_send_from_their_addresses()) {
            ASSERT_FALSE(units.relay) << "the relay's datagrams do not leave from the units' addresses";
            GTEST_SKIP() << "datagrams do not leave from the loopback address their socket is bound to, and "
                            "KORVO_LOOPBACK_RELAY names no relay";
        }
        units.run();
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            auto asked = std::make_shared<Asked>();
            auto session = make_scan_session(
                ProbeSettings{}, make_stop_signal(), EventSink{}, runtime->context.get_executor(),
                [asked](IdentifyRequest request, ProbeSettings) { return count_asked(asked, request); });
            auto call = asio::co_spawn(asio::make_strand(runtime->context), discover_units({searcher}, window, session),
                                       asio::use_future);
            ASSERT_EQ(call.wait_for(window + burst_wait_limit), std::future_status::ready);
            const DiscoveryResult result = call.get();
            ASSERT_TRUE(result.failures.empty()) << result.failures.front().error;
            auto settled = asio::co_spawn(asio::make_strand(runtime->context),
                                          session->wait_for_identifications(burst_wait_limit), asio::use_future);
            ASSERT_EQ(settled.wait_for(burst_wait_limit + 5s), std::future_status::ready);
            std::lock_guard lock(asked->mutex);
            EXPECT_EQ(asked->addresses.size(), unit_count);
            if (::testing::Test::HasFailure()) {
                break;
            }
        }
    }
}

}  // namespace
}  // namespace korvo
