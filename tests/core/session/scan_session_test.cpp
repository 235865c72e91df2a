// The session's own rules beside the table's: how many identifications run at once, asking the
// units still starting again, and units heard out of this computer's reach.

#include <chrono>
#include <set>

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
    std::set<std::string> learning;  // addresses whose /api/mac answers at once, before the gate
    explicit Held(asio::io_context& context) : gate(context, std::chrono::steady_clock::time_point::max()) {}
    void open() { gate.expires_at(std::chrono::steady_clock::time_point::min()); }
};

std::string held_mac(Ipv4 address) {
    return "02:00:00:00:00:" + std::to_string(10 + address.value % 80);
}

asio::awaitable<UnitIdentity> held_identify(std::shared_ptr<Held> held, IdentifyRequest request) {
    if (held->learning.contains(format_ipv4(request.address))) {
        request.learned(MacAnswer{as_mac(held_mac(request.address)), "eth1"});
    }
    ++held->active;
    ++held->started;
    held->order.push_back(format_ipv4(request.address));
    held->most_active = std::max(held->most_active, held->active);
    co_await held->gate.async_wait(as_values);
    --held->active;
    co_return testing::unit(held_mac(request.address));
}

struct HeldFixture : SessionFixture {
    std::shared_ptr<Held> held = std::make_shared<Held>(context);
    HeldFixture() {
        auto gate = held;
        identify_with([gate](IdentifyRequest request, ProbeSettings) { return held_identify(gate, request); });
    }
    void report_many(int count) {
        for (int i = 0; i < count; ++i) {
            session->report_found(IdentifyRequest{.address = Ipv4{ip("10.0.0.1").value + i}}, FindSource::Discovery);
        }
    }
};

TEST(ScanSession, IdentificationsBeyondTheBoundWaitTheirTurnAndBeyondTheQueueAreDropped) {
    HeldFixture f;
    f.session->set_identify_limits({.concurrency = 3, .waiting = 5});
    f.report_many(10);
    f.context.restart();
    f.context.poll();
    EXPECT_EQ(f.held->started, 3);
    EXPECT_EQ(f.session->counts().in_flight, 8u);  // running and waiting; settling waits for both
    EXPECT_EQ(f.session->counts().waiting, 5u);
    EXPECT_EQ(f.session->counts().pending, 8u);

    f.held->open();
    f.settle();
    EXPECT_EQ(f.held->started, 8);
    EXPECT_EQ(f.held->most_active, 3);
    EXPECT_EQ(f.session->counts().in_flight, 0u);
    EXPECT_EQ(f.session->counts().running, 0u);
    EXPECT_EQ(f.device_count(), 8u);

    // A dropped address is taken at its next report.
    f.report_many(10);
    f.settle();
    EXPECT_EQ(f.device_count(), 10u);
}

// When the scan answers, a unit whose MAC answered (to the sweep, or to its identification) while
// its identification still runs is reported with what is known, answering slowly; the end of its
// identification updates it. One that gave no MAC yet is not reported.
TEST(ScanSession, UnitsStillIdentifiedWhenTheScanAnswersAreReportedAnsweringSlowly) {
    HeldFixture f;
    f.held->learning = {"10.0.0.1"};
    f.report("10.0.0.1", FindSource::Discovery);
    f.report("10.0.0.2", FindSource::Sweep, MacAnswer{as_mac(held_mac(ip("10.0.0.2"))), std::nullopt});
    f.report("10.0.0.3", FindSource::Discovery);
    f.context.restart();
    f.context.poll();
    ASSERT_EQ(f.held->started, 3);
    ASSERT_TRUE(f.take_sent().empty());

    f.session->report_answering_slowly();
    auto events = f.take_sent();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(f.device_count(), 2u);
    const Device learned = f.device(held_mac(ip("10.0.0.1")));
    EXPECT_TRUE(learned.answering_slowly);
    EXPECT_EQ(testing::texts(learned.ips), std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(learned.interface, "eth1");
    EXPECT_EQ(learned.product, Product::Unknown);
    EXPECT_FALSE(learned.starting);
    EXPECT_TRUE(learned.by_discovery);
    const Device swept = f.device(held_mac(ip("10.0.0.2")));
    EXPECT_TRUE(swept.answering_slowly);
    EXPECT_TRUE(swept.by_sweep);
    EXPECT_EQ(std::get<DeviceEvent>(events[0]).device.answering_slowly, true);

    // Asked again, nothing changes and nothing is sent.
    f.session->report_answering_slowly();
    EXPECT_TRUE(f.take_sent().empty());

    f.held->open();
    f.settle();
    EXPECT_EQ(f.device_count(), 3u);
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        const Device done = f.device(held_mac(ip(address)));
        EXPECT_FALSE(done.answering_slowly) << address;
        EXPECT_EQ(done.product, Product::Orb) << address;
        EXPECT_EQ(done.status, "OK") << address;
    }
    // Every batch queued is out.
    const SessionCounts counts = f.session->counts();
    EXPECT_EQ(counts.delivered, counts.queued);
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
    f.session->set_identify_limits({.concurrency = 1});
    f.session->set_local_networks({{ip("10.0.0.1"), 24}});
    for (const char* address : {"192.168.9.1", "192.168.9.2", "10.0.0.7", "192.168.9.3", "10.0.0.8"}) {
        f.session->report_found(IdentifyRequest{.address = ip(address)}, FindSource::Discovery);
    }
    f.held->open();
    f.settle();
    EXPECT_EQ(f.held->order,
              (std::vector<std::string>{"192.168.9.1", "10.0.0.7", "10.0.0.8", "192.168.9.2", "192.168.9.3"}));
}

TEST(ScanSession, AStopFinishesTheWaitingIdentificationsWithoutStartingThem) {
    HeldFixture f;
    f.session->set_identify_limits({.concurrency = 2});
    f.report_many(6);
    f.context.restart();
    f.context.poll();
    ASSERT_EQ(f.held->started, 2);
    request_stop(*f.stop);
    f.settle();
    EXPECT_EQ(f.held->started, 2);
    EXPECT_EQ(f.session->counts().in_flight, 0u);
    EXPECT_EQ(f.session->counts().pending, 2u);  // the two abandoned; a stopped session never asks again
    EXPECT_TRUE(f.session->counts().waiting == 0);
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

    f.session->recheck_unsettled();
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
    f.session->recheck_unsettled();
    f.settle();
    EXPECT_EQ(f.identifications(), 5u);
}

// What identification gives for a unit that gave no MAC answer: its connections all failed as
// unreachable, or its page failed otherwise.
UnitIdentity silent_unit(std::optional<std::string> mac, std::string http_error = "unreachable") {
    return UnitIdentity{.mac = mac ? std::optional(as_mac(*mac)) : std::nullopt,
                        .product = Product::Orb,
                        .firmware = "1.4.2",
                        .starting = true,
                        .http_error = http_error,
                        .server = "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2",
                        .unreachable = http_error == "unreachable"};
}

// A unit not reachable stays starting (it gave no MAC), is placed on the network of the adapter it
// was heard on, and becomes ready once it answers. One whose connections timed out through a router
// is starting with its page's failure, not unreachable, wherever it lies.
TEST(ScanSession, AUnitNotReachableIsStartingOnTheNetworkItWasHeardInUntilItAnswers) {
    SessionFixture f;
    f.session->set_local_networks({{ip("10.77.0.1"), 24}, {ip("172.16.5.9"), 16}});
    f.answer("192.168.250.7", {silent_unit(mac_a), unit(mac_a)});
    f.answer("192.168.250.8", {silent_unit(std::nullopt, "timed out")});
    f.answer("10.77.0.20", {silent_unit(std::nullopt, "HTTP 503")});
    const auto heard = [&](const char* address) {
        f.session->report_found(IdentifyRequest{.address = ip(address), .heard_on = ip("10.77.0.1")},
                                FindSource::Discovery);
    };
    heard("192.168.250.7");
    heard("192.168.250.8");
    heard("10.77.0.20");
    f.settle();

    Device away = f.device(mac_a);
    EXPECT_TRUE(away.unreachable);
    EXPECT_TRUE(away.starting);
    EXPECT_EQ(away.network, network("10.77.0.0/24"));
    EXPECT_EQ(away.http_error, "unreachable");
    EXPECT_EQ(away.server, "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2");
    for (const char* key : {"ip:192.168.250.8", "ip:10.77.0.20"}) {
        const Device slow = f.device(key);
        EXPECT_FALSE(slow.unreachable) << key;
        EXPECT_TRUE(slow.starting) << key;
        EXPECT_EQ(slow.network, std::nullopt) << key;
    }
    EXPECT_EQ(f.device("ip:192.168.250.8").http_error, "timed out");
    EXPECT_EQ(f.device("ip:10.77.0.20").http_error, "HTTP 503");

    // Not ready, so heard again it is asked again, and now it answers.
    heard("192.168.250.7");
    f.settle();
    away = f.device(mac_a);
    EXPECT_FALSE(away.unreachable);
    EXPECT_FALSE(away.starting);
    EXPECT_EQ(away.network, std::nullopt);
    EXPECT_EQ(away.http_error, std::nullopt);
    EXPECT_EQ(away.status, "OK");
    EXPECT_EQ(away.server, "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2");  // kept as last heard
}

// A listening pass asks again the units starting, those identified as Unknown and those whose page
// failed, through the same bounds, with the SERVER text they were heard with; not the ready ones.
TEST(ScanSession, ARecheckAsksAgainTheUnknownUnitsAndThoseWhosePageFailed) {
    SessionFixture f;
    UnitIdentity unknown = unit(mac_a, Product::Unknown);
    unknown.server = "korvo37/9";  // as identification carries the SERVER text it was given
    f.answer("10.0.0.5", {unknown, unit(mac_a, Product::Spire)});
    f.answer("10.0.0.6", {silent_unit(std::nullopt, "HTTP 503"), unit("00:1A:2B:3C:4D:60")});
    f.answer("10.0.0.7", {unit("00:1A:2B:3C:4D:70")});
    for (const char* address : {"10.0.0.5", "10.0.0.6", "10.0.0.7"}) {
        f.report(address, FindSource::Discovery);
    }
    f.settle();
    ASSERT_EQ(f.device(mac_a).product, Product::Unknown);
    ASSERT_EQ(f.device("ip:10.0.0.6").http_error, "HTTP 503");

    f.session->set_identify_limits({.concurrency = 1});
    f.session->recheck_unsettled();
    f.settle();
    EXPECT_EQ(f.identifications(), 5u);
    EXPECT_EQ(f.device(mac_a).product, Product::Spire);
    const Device answered = f.device("00:1A:2B:3C:4D:60");
    EXPECT_EQ(answered.http_error, std::nullopt);
    EXPECT_FALSE(answered.starting);
    EXPECT_EQ(f.device_count(), 3u);  // the "ip:" entry was replaced
    const auto asked_again = std::find_if(f.script->requests.begin() + 3, f.script->requests.end(),
                                          [](const IdentifyRequest& r) { return r.address == ip("10.0.0.5"); });
    ASSERT_NE(asked_again, f.script->requests.end());
    EXPECT_EQ(asked_again->server_text, "korvo37/9");
}

// This computer's networks change: the units not reachable are asked again, as heard on the adapter
// of their network; the units starting and the ready ones are not. The same networks in another
// order are no change.
TEST(ScanSession, ChangedNetworksAskAgainTheUnitsNotReachable) {
    SessionFixture f;
    f.session->set_local_networks({{ip("10.77.0.1"), 24}, {ip("172.16.5.9"), 16}});
    f.answer("192.168.250.7", {silent_unit(mac_a), unit(mac_a)});
    f.answer("10.77.0.20", {silent_unit(std::nullopt, "timed out")});
    f.answer("10.77.0.21", {unit("00:1A:2B:3C:4D:21")});
    for (const char* address : {"192.168.250.7", "10.77.0.20", "10.77.0.21"}) {
        f.session->report_found(IdentifyRequest{.address = ip(address), .heard_on = ip("10.77.0.1")},
                                FindSource::Discovery);
    }
    f.settle();
    ASSERT_TRUE(f.device(mac_a).unreachable);
    ASSERT_TRUE(f.session->holds_unreachable());

    EXPECT_FALSE(f.session->renew_local_networks({{ip("172.16.5.9"), 16}, {ip("10.77.0.1"), 24}}));
    f.settle();
    EXPECT_EQ(f.identifications(), 3u);

    EXPECT_TRUE(f.session->renew_local_networks({{ip("10.77.0.1"), 24}, {ip("192.168.250.1"), 24}}));
    f.settle();
    ASSERT_EQ(f.identifications(), 4u);
    EXPECT_EQ(f.script->requests.back().address, ip("192.168.250.7"));
    EXPECT_EQ(f.script->requests.back().heard_on, ip("10.77.0.1"));
    const Device ready = f.device(mac_a);
    EXPECT_FALSE(ready.unreachable);
    EXPECT_EQ(ready.status, "OK");
    EXPECT_TRUE(ready.by_discovery);
    EXPECT_FALSE(ready.by_sweep);  // a recheck is no find
    EXPECT_FALSE(f.session->holds_unreachable());
}

TEST(ScanSession, AUnitNotReachableHeardOnNoKnownAdapterHasNoNetwork) {
    SessionFixture f;
    f.answer("192.168.250.7", {silent_unit(mac_a)});
    f.report("192.168.250.7", FindSource::Discovery);
    f.settle();
    EXPECT_TRUE(f.device(mac_a).unreachable);
    EXPECT_TRUE(f.device(mac_a).starting);
    EXPECT_EQ(f.device(mac_a).network, std::nullopt);
}

}  // namespace
}  // namespace korvo
