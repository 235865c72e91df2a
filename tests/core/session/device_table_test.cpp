/*
 * Drives a scan session through its fixture and checks how the device table merges what
 * identifications find, and which events go out for it. A test scripts the identities an address
 * will give, reports that address as found, runs the io_context until the work is done, then
 * compares the events sent and the table. The order matters: answers are taken when an
 * identification runs, so they must be scripted before settling, and taking the sent events
 * empties the sink, so each take covers just the steps since the one before. Asking an address
 * twice with different answers is how the tests make a unit change state, gain a MAC or lose its
 * address.
 */
#include <variant>

#include <gtest/gtest.h>

#include "sample_macs.hpp"
#include "session_fixture.hpp"

namespace korvo {
namespace {

using testing::as_mac;
using testing::ip;
using testing::texts;

using testing::SessionFixture;
using testing::unit;

using testing::mac_a;
using testing::mac_b;

// Unwraps the events in the order sent, so tests can check order as well as content. An event of
// another kind fails the test but is skipped, and the rest are still returned; the fatal ASSERT
// macros can't be used here because they need a function returning void.
std::vector<DeviceEvent> device_events(const std::vector<ScanEvent>& sent) {
    std::vector<DeviceEvent> events;
    for (const ScanEvent& event : sent) {
        const auto* change = std::get_if<DeviceEvent>(&event);
        EXPECT_NE(change, nullptr) << "only device events are sent";
        if (change != nullptr) {
            events.push_back(*change);
        }
    }
    return events;
}

TEST(DeviceTable, EntryWithoutMacIsReplacedByItsMacEntryAndHandsOverItsFlags) {
    SessionFixture f;
    // Two identities for one address: the first identification gets the one without a MAC, the
    // second and any later one get mac_a.
    f.answer("192.168.1.20", {UnitIdentity{.product = Product::Unknown, .starting = true}, unit(mac_a)});

    f.report("192.168.1.20", FindSource::Discovery);
    f.settle();
    const auto first = device_events(f.take_sent());
    // Fatal on purpose: indexing first[0] below would be undefined on an empty vector.
    ASSERT_EQ(first.size(), 1u);
    // Comparing the whole Device also catches fields that should have stayed at their defaults.
    // The single interface is empty because neither the report nor the identity named one.
    EXPECT_EQ(first[0].device, (Device{.key = "ip:192.168.1.20",
                                       .ips = {ip("192.168.1.20")},
                                       .starting = true,
                                       .by_discovery = true,
                                       .interfaces = {std::nullopt}}));
    EXPECT_EQ(first[0].replaces, std::nullopt);

    // Still starting, so the next report identifies it again; now it gives its MAC.
    f.report("192.168.1.20", FindSource::Sweep, MacAnswer{as_mac(mac_a), "eth0"});
    f.settle();
    const auto second = device_events(f.take_sent());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].replaces, "ip:192.168.1.20");
    EXPECT_EQ(second[0].device.key, mac_a);
    EXPECT_EQ(second[0].device.mac, as_mac(mac_a));
    EXPECT_EQ(texts(second[0].device.ips), std::vector<std::string>{"192.168.1.20"});
    EXPECT_TRUE(second[0].device.by_discovery);  // carried from the ip: entry
    EXPECT_TRUE(second[0].device.by_sweep);
    EXPECT_FALSE(second[0].device.starting);
    // The ip: entry must be gone, not left beside the MAC entry; the address index has to point to
    // the new key too.
    EXPECT_EQ(f.device_count(), 1u);
    EXPECT_EQ(f.table().by_ip().at(ip("192.168.1.20")), mac_a);
    ASSERT_EQ(f.script->requests.size(), 2u);
    EXPECT_EQ(f.script->requests[1].known_mac, (MacAnswer{as_mac(mac_a), "eth0"}));
}

TEST(DeviceTable, UnitTakingOverAnotherUnitsOnlyAddressReplacesIt) {
    SessionFixture f;
    f.answer("10.0.0.5", {unit(mac_a, Product::Orb, "OK", true), unit(mac_b)});
    f.report("10.0.0.5", FindSource::Sweep);
    f.settle();
    // Drops the event that announced A, so the next take holds just the takeover.
    f.take_sent();

    f.report("10.0.0.5", FindSource::Discovery);  // A was starting, so the address is asked again
    f.settle();
    const auto events = device_events(f.take_sent());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].device.key, mac_b);
    // A is left with no address, so one event both announces B and names A's key as replaced;
    // there is no separate event for A.
    EXPECT_EQ(events[0].replaces, mac_a);
    EXPECT_FALSE(events[0].device.by_sweep);  // flags of a unit with a MAC stay with that unit
    EXPECT_TRUE(events[0].device.by_discovery);
    EXPECT_EQ(f.device_count(), 1u);
}

TEST(DeviceTable, UnitTakingOneOfSeveralAddressesLeavesTheOtherUnitWithTheRestAndItsEventComesFirst) {
    SessionFixture f;
    f.answer("10.0.0.5", {unit(mac_a, Product::Orb, "STARTING", true), unit(mac_b)});
    f.answer("10.0.0.6", {unit(mac_a, Product::Orb, "STARTING", true)});
    f.report("10.0.0.5", FindSource::Sweep);
    f.report("10.0.0.6", FindSource::Sweep);
    f.settle();
    EXPECT_EQ(texts(f.device(mac_a).ips), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
    f.take_sent();

    f.report("10.0.0.5", FindSource::Discovery);  // A is starting, so the address is asked again: B answers
    f.settle();
    const auto events = device_events(f.take_sent());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].device.key, mac_a);
    EXPECT_EQ(texts(events[0].device.ips), std::vector<std::string>{"10.0.0.6"});
    EXPECT_EQ(events[0].replaces, std::nullopt);
    EXPECT_EQ(events[1].device.key, mac_b);
    EXPECT_EQ(texts(events[1].device.ips), std::vector<std::string>{"10.0.0.5"});
    EXPECT_EQ(events[1].replaces, std::nullopt);
    EXPECT_EQ(f.table().by_ip().at(ip("10.0.0.6")), mac_a);
    EXPECT_EQ(f.table().by_ip().at(ip("10.0.0.5")), mac_b);
}

TEST(DeviceTable, AddressesAreKeptInNumericOrder) {
    SessionFixture f;
    for (const char* address : {"192.168.1.100", "192.168.1.9", "10.0.0.200", "192.168.1.10", "9.255.255.255"}) {
        f.answer(address, {unit(mac_a)});
        f.report(address, FindSource::Sweep);
        f.settle();
    }
    EXPECT_EQ(texts(f.device(mac_a).ips), (std::vector<std::string>{"9.255.255.255", "10.0.0.200", "192.168.1.9",
                                                                    "192.168.1.10", "192.168.1.100"}));
}

TEST(DeviceTable, MergesThatChangeNothingSendNothing) {
    SessionFixture f;
    const UnitIdentity starting = unit(mac_a, Product::Orb, "STARTING", true);
    // One identity per identification: the second equals the first, so asking again must be
    // silent, and the third brings the change to ready.
    f.answer("10.0.0.5", {starting, starting, unit(mac_a)});
    f.report("10.0.0.5", FindSource::Sweep);
    f.settle();
    EXPECT_EQ(f.take_sent().size(), 1u);

    f.report("10.0.0.5", FindSource::Sweep);  // same identity again
    f.settle();
    EXPECT_TRUE(f.take_sent().empty());
    // Shows that the silence came from an unchanged merge, not from the address being left
    // unasked.
    EXPECT_EQ(f.identifications(), 2u);

    f.report("10.0.0.5", FindSource::Sweep);  // now ready
    f.settle();
    auto events = device_events(f.take_sent());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].device.starting);
    EXPECT_EQ(events[0].device.status, "OK");

    // A ready unit: the same source again is silent and asks nothing; the other source sets its flag.
    f.report("10.0.0.5", FindSource::Sweep);
    EXPECT_TRUE(f.take_sent().empty());
    // A copy taken before the report, so the comparison proves that by_discovery is the one field
    // that changes.
    Device expected = f.device(mac_a);
    expected.by_discovery = true;
    f.report("10.0.0.5", FindSource::Discovery);
    f.settle();
    events = device_events(f.take_sent());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].device, expected);
    EXPECT_EQ(events[0].replaces, std::nullopt);
    EXPECT_EQ(f.device(mac_a), expected);
    // Still three: neither report of the ready unit started an identification, and the settle
    // above would have run one had it been queued.
    EXPECT_EQ(f.identifications(), 3u);
}

TEST(DeviceTable, MergeKeepsInterfaceAndProductWhenTheIdentityLacksThem) {
    SessionFixture f;
    f.answer("10.0.0.5", {unit(mac_a, Product::Spire, "STARTING", true),
                          UnitIdentity{.mac = as_mac(mac_a), .product = Product::Unknown, .starting = true}});
    f.answer("10.0.0.7", {UnitIdentity{.product = Product::Orb, .firmware = "9", .starting = true}});
    f.report("10.0.0.5", FindSource::Sweep);
    f.settle();
    f.report("10.0.0.5", FindSource::Sweep);
    f.settle();
    Device device = f.device(mac_a);
    // The second identity had the MAC but no interface, product or firmware, so these come from
    // the first.
    EXPECT_EQ(device.interface, "eth0");
    EXPECT_EQ(device.product, Product::Spire);
    EXPECT_EQ(device.firmware, "1.0");
    EXPECT_EQ(device.status, std::nullopt);  // status always follows the latest identity

    // An identity without MAC for an address of a MAC entry: only flags and an Unknown product.
    f.answer("10.0.0.5", {UnitIdentity{.product = Product::Orb, .firmware = "2.0", .starting = false}});
    // The entry is still starting, so this report asks again and gets the identity without a MAC.
    f.report("10.0.0.5", FindSource::Discovery);
    f.settle();
    device = f.device(mac_a);
    EXPECT_EQ(device.product, Product::Spire);
    EXPECT_EQ(device.firmware, "1.0");
    // The identity said it was not starting, yet without a MAC it doesn't change that state, nor
    // does its Orb 2.0 displace Spire 1.0.
    EXPECT_TRUE(device.starting);
    EXPECT_TRUE(device.by_discovery);

    // An ip: entry gets a product once, when it had none.
    f.report("10.0.0.7", FindSource::Discovery);
    f.settle();
    EXPECT_EQ(f.device("ip:10.0.0.7").product, Product::Orb);
    EXPECT_EQ(f.device("ip:10.0.0.7").firmware, "9");
}

TEST(DeviceTable, ReportsFromBothSourcesDuringAnIdentificationAreIdentifiedOnce) {
    SessionFixture f;
    f.answer("192.168.1.20", {unit(mac_a)});
    f.report("192.168.1.20", FindSource::Discovery);
    f.report("192.168.1.20", FindSource::Sweep, MacAnswer{as_mac(mac_a), "eth0"});
    f.report("192.168.1.20", FindSource::Discovery);
    // Checked before the context runs, so the first identification can't have finished: the later
    // two reports joined it.
    EXPECT_EQ(f.session->counts().in_flight, 1u);
    f.settle();
    EXPECT_EQ(f.identifications(), 1u);
    const auto events = device_events(f.take_sent());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].device.by_discovery);
    EXPECT_TRUE(events[0].device.by_sweep);
    EXPECT_EQ(f.session->counts().in_flight, 0u);
    EXPECT_TRUE(f.session->counts().pending == 0);
}

// A stop abandons the identifications under way, so that it takes effect at once: what they
// would have found reaches neither the table nor the page.
TEST(DeviceTable, AfterStopReportsAreIgnoredAndIdentificationsUnderWayAreAbandoned) {
    SessionFixture f;
    // Must precede the report, since an identification picks up the gate when it starts.
    f.gate_identifications();
    f.answer("10.0.0.5", {unit(mac_a)});
    f.report("10.0.0.5", FindSource::Sweep);
    // Runs the identification as far as the gate and returns; settle() would block here, as the
    // gate's timer never expires by itself.
    f.context.poll();
    ASSERT_EQ(f.identifications(), 1u);
    ASSERT_EQ(f.session->counts().in_flight, 1u) << "the identification is not under way";

    request_stop(*f.stop);
    f.report("10.0.0.6", FindSource::Sweep);
    // Emitted after the stop, so the empty sink checked below covers direct events as well as
    // device events.
    f.session->emit(ProgressEvent{1, 2});
    // The limit is an upper bound: this returns as soon as no work is left, and keeps a failing
    // test from hanging.
    f.settle_for(10s);
    EXPECT_EQ(f.session->counts().in_flight, 0u) << "the identification waits on after the stop";
    // Were it still waiting, the unit's answer would come now.
    f.script->gate->cancel();
    f.settle_for(10s);
    EXPECT_EQ(f.identifications(), 1u);
    EXPECT_TRUE(f.take_sent().empty());
    EXPECT_EQ(f.device_count(), 0u);
    EXPECT_EQ(f.session->counts().in_flight, 0u);
}

TEST(DeviceTable, HintsReachIdentification) {
    SessionFixture f;
    // Calls the session directly because the fixture's report() passes just an address and a known
    // MAC. No answer is scripted: the request is recorded before the script looks for one.
    f.session->report_found(
        IdentifyRequest{
            .address = testing::ip("10.0.0.9"), .server_text = "KORVO37-SPIRE/1.0", .fallback_mac = as_mac(mac_b)},
        FindSource::Discovery);
    f.settle();
    ASSERT_EQ(f.script->requests.size(), 1u);
    const IdentifyRequest& request = f.script->requests[0];
    EXPECT_EQ(format_ipv4(request.address), "10.0.0.9");
    // The fallback MAC must stay a hint and not turn up as a MAC the unit itself answered with.
    EXPECT_EQ(request.known_mac, std::nullopt);
    EXPECT_EQ(request.server_text, "KORVO37-SPIRE/1.0");
    EXPECT_EQ(request.fallback_mac, as_mac(mac_b));
}

}  // namespace
}  // namespace korvo
