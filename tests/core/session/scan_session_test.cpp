// The session's own rules beside the table's: how many identifications run at once, asking the
// units still starting again, and units heard out of this computer's reach.

#include <chrono>

#include <gtest/gtest.h>

#include "sample_macs.hpp"
#include "session_fixture.hpp"

namespace korvo {
namespace {

using testing::as_mac;
using testing::network;

using testing::ip;
using testing::SessionFixture;
using testing::unit;

using testing::mac_a;

// Identifications that hold their place until the gate opens, counting how many run at once.
struct Held {
    asio::steady_timer gate;
    int active = 0;
    int most_active = 0;
    int started = 0;
    std::vector<std::string> order;  // addresses in the order their identifications started
    explicit Held(asio::io_context& context) : gate(context, std::chrono::steady_clock::time_point::max()) {}
    void open() { gate.expires_at(std::chrono::steady_clock::time_point::min()); }
};

asio::awaitable<UnitIdentity> held_identify(std::shared_ptr<Held> held, IdentifyRequest request) {
    ++held->active;
    ++held->started;
    held->order.push_back(format_ipv4(request.address));
    held->most_active = std::max(held->most_active, held->active);
    co_await held->gate.async_wait(as_values);
    --held->active;
    co_return testing::unit("02:00:00:00:00:" + std::to_string(10 + request.address.value % 80));
}

struct HeldFixture : SessionFixture {
    std::shared_ptr<Held> held = std::make_shared<Held>(context);
    HeldFixture() {
        auto gate = held;
        session->identify = [gate](IdentifyRequest request, ProbeSettings) { return held_identify(gate, request); };
    }
    void report_many(int count) {
        for (int i = 0; i < count; ++i) {
            report_found(session, IdentifyRequest{.address = Ipv4{ip("10.0.0.1").value + i}}, FindSource::Discovery);
        }
    }
};

TEST(ScanSession, IdentificationsBeyondTheBoundWaitTheirTurnAndBeyondTheQueueAreDropped) {
    HeldFixture f;
    f.session->identify_concurrency = 3;
    f.session->identify_waiting_limit = 5;
    f.report_many(10);
    f.context.restart();
    f.context.poll();
    EXPECT_EQ(f.held->started, 3);
    EXPECT_EQ(f.session->in_flight.load(), 8u);  // running and waiting; settling waits for both
    EXPECT_EQ(f.session->waiting_near.size(), 5u);
    EXPECT_EQ(f.session->pending.size(), 8u);

    f.held->open();
    f.settle();
    EXPECT_EQ(f.held->started, 8);
    EXPECT_EQ(f.held->most_active, 3);
    EXPECT_EQ(f.session->in_flight.load(), 0u);
    EXPECT_EQ(f.session->running, 0u);
    EXPECT_EQ(f.device_count(), 8u);

    // A dropped address is taken at its next report.
    f.report_many(10);
    f.settle();
    EXPECT_EQ(f.device_count(), 10u);
}

// Every scan's own bound: 64 identifications at once, each holding at most one connection, and
// never more while the others wait their turn.
TEST(ScanSession, SixtyFourIdentificationsRunAtOnceAndNeverMore) {
    HeldFixture f;
    f.report_many(100);
    f.context.restart();
    f.context.poll();
    EXPECT_EQ(f.held->started, 64);
    f.held->open();
    f.settle();
    EXPECT_EQ(f.held->started, 100);
    EXPECT_EQ(f.held->most_active, 64);
}

TEST(ScanSession, UnitsWithinThisComputersNetworksGoBeforeFarSendersWaiting) {
    HeldFixture f;
    f.session->identify_concurrency = 1;
    set_local_networks(*f.session, {{ip("10.0.0.1"), 24}});
    for (const char* address : {"192.168.9.1", "192.168.9.2", "10.0.0.7", "192.168.9.3", "10.0.0.8"}) {
        report_found(f.session, IdentifyRequest{.address = ip(address)}, FindSource::Discovery);
    }
    f.held->open();
    f.settle();
    EXPECT_EQ(f.held->order,
              (std::vector<std::string>{"192.168.9.1", "10.0.0.7", "10.0.0.8", "192.168.9.2", "192.168.9.3"}));
}

TEST(ScanSession, AStopFinishesTheWaitingIdentificationsWithoutStartingThem) {
    HeldFixture f;
    f.session->identify_concurrency = 2;
    f.report_many(6);
    f.context.restart();
    f.context.poll();
    ASSERT_EQ(f.held->started, 2);
    request_stop(*f.stop);
    f.settle();
    EXPECT_EQ(f.held->started, 2);
    EXPECT_EQ(f.session->in_flight.load(), 0u);
    EXPECT_EQ(f.session->pending.size(), 2u);  // the two abandoned; a stopped session never asks again
    EXPECT_TRUE(f.session->waiting_near.empty());
    EXPECT_EQ(f.device_count(), 0u);
}

TEST(ScanSession, ARecheckAsksEveryUnitStillStartingAgainWhoeverFoundIt) {
    SessionFixture f;
    f.answer("10.0.0.5", {unit(mac_a, Product::Orb, "STARTING", true), unit(mac_a)});
    f.answer("10.0.0.6", {unit("00:1A:2B:3C:4D:60")});
    f.report("10.0.0.5", FindSource::Sweep, MacAnswer{as_mac(mac_a), "eth0"});
    f.report("10.0.0.6", FindSource::Sweep, MacAnswer{as_mac("00:1A:2B:3C:4D:60"), "eth0"});
    f.report("10.0.0.7", FindSource::Discovery);  // answers nothing: an "ip:" entry, starting
    f.settle();
    ASSERT_TRUE(f.device(mac_a).starting);
    ASSERT_EQ(f.identifications(), 3u);

    recheck_starting(f.session);
    f.settle();
    EXPECT_EQ(f.identifications(), 5u);  // the two starting ones, not the ready one
    const Device ready = f.device(mac_a);
    EXPECT_FALSE(ready.starting);
    EXPECT_EQ(ready.status, "OK");
    EXPECT_TRUE(ready.by_sweep);
    EXPECT_FALSE(ready.by_discovery);  // a recheck is no find
    EXPECT_FALSE(f.device("ip:10.0.0.7").by_sweep);
    EXPECT_EQ(f.script->requests.back().known_mac, std::nullopt);

    request_stop(*f.stop);
    recheck_starting(f.session);
    f.settle();
    EXPECT_EQ(f.identifications(), 5u);
}

UnitIdentity silent_unit(std::optional<std::string> mac) {
    return UnitIdentity{.mac = mac ? std::optional(as_mac(*mac)) : std::nullopt,
                        .product = Product::Orb,
                        .firmware = "1.4.2",
                        .starting = true,
                        .silent = true};
}

TEST(ScanSession, ASilentUnitOutsideEveryNetworkIsUnreachableUntilItCanBeReached) {
    SessionFixture f;
    set_local_networks(*f.session, {{ip("10.77.0.1"), 24}, {ip("172.16.5.9"), 16}});
    f.answer("192.168.250.7", {silent_unit(mac_a), silent_unit(mac_a), unit(mac_a)});
    f.answer("10.77.0.20", {silent_unit(std::nullopt)});
    f.answer("192.168.250.8", {silent_unit(std::nullopt)});
    const auto heard = [&](const char* address) {
        report_found(f.session, IdentifyRequest{.address = ip(address), .heard_on = ip("10.77.0.1")},
                     FindSource::Discovery);
    };
    heard("192.168.250.7");
    heard("10.77.0.20");
    heard("192.168.250.8");
    f.settle();

    Device away = f.device(mac_a);
    EXPECT_TRUE(away.unreachable);
    EXPECT_FALSE(away.starting);
    EXPECT_EQ(away.network, network("10.77.0.0/24"));
    EXPECT_EQ(away.product, Product::Orb);
    const Device no_mac = f.device("ip:192.168.250.8");
    EXPECT_TRUE(no_mac.unreachable);
    EXPECT_FALSE(no_mac.starting);
    const Device inside = f.device("ip:10.77.0.20");  // within reach: merely starting
    EXPECT_FALSE(inside.unreachable);
    EXPECT_TRUE(inside.starting);
    EXPECT_EQ(inside.network, std::nullopt);

    // Not ready, so heard again it is asked again; still silent, still unreachable.
    heard("192.168.250.7");
    f.settle();
    EXPECT_TRUE(f.device(mac_a).unreachable);
    // This computer gets an address in its network and the unit answers: ready by itself.
    set_local_networks(*f.session, {{ip("10.77.0.1"), 24}, {ip("192.168.250.1"), 24}});
    heard("192.168.250.7");
    f.settle();
    away = f.device(mac_a);
    EXPECT_FALSE(away.unreachable);
    EXPECT_FALSE(away.starting);
    EXPECT_EQ(away.network, std::nullopt);
    EXPECT_EQ(away.status, "OK");
}

// Connections that fail as unreachable say so wherever the address lies; a silent unit whose
// connections only timed out inside this computer's network may be starting.
TEST(ScanSession, ASilentUnitThisComputerHasNoWayToIsUnreachable) {
    const struct {
        const char* name;
        std::vector<Ipv4Network> networks;
        bool connects_unreachable;
        bool unreachable;
        std::optional<Ipv4Network> network;
    } cases[] = {
        {"inside, connects unreachable", {{ip("10.77.0.1"), 24}}, true, true, network("10.77.0.0/24")},
        {"inside, connects timed out", {{ip("10.77.0.1"), 24}}, false, false, std::nullopt},
        {"no network known, connects unreachable", {}, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        set_local_networks(*f.session, c.networks);
        UnitIdentity silent = silent_unit(mac_a);
        silent.connects_unreachable = c.connects_unreachable;
        f.answer("10.77.0.40", {silent});
        report_found(f.session, IdentifyRequest{.address = ip("10.77.0.40"), .heard_on = ip("10.77.0.1")},
                     FindSource::Discovery);
        f.settle();
        const Device device = f.device(mac_a);
        EXPECT_EQ(device.unreachable, c.unreachable) << c.name;
        EXPECT_EQ(device.starting, !c.unreachable) << c.name;
        EXPECT_EQ(device.network, c.network) << c.name;
    }
}

// This computer's networks change: the units not reachable are asked again, as heard on the adapter
// of their network; the units starting and the ready ones are not. The same networks in another
// order are no change.
TEST(ScanSession, ChangedNetworksAskAgainTheUnitsNotReachable) {
    SessionFixture f;
    set_local_networks(*f.session, {{ip("10.77.0.1"), 24}, {ip("172.16.5.9"), 16}});
    f.answer("192.168.250.7", {silent_unit(mac_a), unit(mac_a)});
    f.answer("10.77.0.20", {silent_unit(std::nullopt)});
    f.answer("10.77.0.21", {unit("00:1A:2B:3C:4D:21")});
    for (const char* address : {"192.168.250.7", "10.77.0.20", "10.77.0.21"}) {
        report_found(f.session, IdentifyRequest{.address = ip(address), .heard_on = ip("10.77.0.1")},
                     FindSource::Discovery);
    }
    f.settle();
    ASSERT_TRUE(f.device(mac_a).unreachable);
    ASSERT_TRUE(holds_unreachable(*f.session));

    EXPECT_FALSE(renew_local_networks(f.session, {{ip("172.16.5.9"), 16}, {ip("10.77.0.1"), 24}}));
    f.settle();
    EXPECT_EQ(f.identifications(), 3u);

    EXPECT_TRUE(renew_local_networks(f.session, {{ip("10.77.0.1"), 24}, {ip("192.168.250.1"), 24}}));
    f.settle();
    ASSERT_EQ(f.identifications(), 4u);
    EXPECT_EQ(f.script->requests.back().address, ip("192.168.250.7"));
    EXPECT_EQ(f.script->requests.back().heard_on, ip("10.77.0.1"));
    const Device ready = f.device(mac_a);
    EXPECT_FALSE(ready.unreachable);
    EXPECT_EQ(ready.status, "OK");
    EXPECT_TRUE(ready.by_discovery);
    EXPECT_FALSE(ready.by_sweep);  // a recheck is no find
    EXPECT_FALSE(holds_unreachable(*f.session));
}

TEST(ScanSession, WithNoNetworkKnownNoUnitIsUnreachable) {
    SessionFixture f;
    f.answer("192.168.250.7", {silent_unit(mac_a)});
    f.report("192.168.250.7", FindSource::Discovery);
    f.settle();
    EXPECT_FALSE(f.device(mac_a).unreachable);
    EXPECT_TRUE(f.device(mac_a).starting);
}

}  // namespace
}  // namespace korvo
