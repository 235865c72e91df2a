// The table's merge rules on their own: no session, runtime or JSON.

#include <gtest/gtest.h>

#include "core/session/device_table.hpp"
#include "sample_macs.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using testing::as_mac;
using testing::ip;
using testing::mac_a;
using testing::mac_b;
using testing::texts;

// Leaves starting at its default, which the tests below count as ready.
UnitIdentity ready(const std::string& mac) {
    return UnitIdentity{.mac = as_mac(mac), .interface = "eth0", .product = Product::Orb, .status = "OK"};
}

UnitIdentity silent() {
    return UnitIdentity{.starting = true};  // an address that answered nothing
}

// The arguments of one merge call. Sources default to the sweep, so a case names them only where
// they matter.
struct Step {
    std::string ip;
    UnitIdentity identity;
    std::set<FindSource> sources = {FindSource::Sweep};
};

// What an event says, in short.
struct Seen {
    std::string key;
    // Key of the entry that this one takes the place of; empty when no entry goes away.
    std::optional<std::string> replaces;
    std::vector<std::string> ips;
    bool operator==(const Seen&) const = default;
};

// GoogleTest prints a mismatch through this operator. It finds it by the type's namespace, so the
// operator must stay beside Seen.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << seen.key << " replaces " << seen.replaces.value_or("-") << " ips";
    for (const auto& ip : seen.ips) {
        out << ' ' << ip;
    }
    return out;
}

// Keeps the order of the events, so the comparisons below check that order too.
std::vector<Seen> seen(const std::vector<DeviceEvent>& events) {
    std::vector<Seen> out;
    for (const auto& event : events) {
        out.push_back({event.device.key, event.replaces, texts(event.device.ips)});
    }
    return out;
}

TEST(DeviceTableMerge, EventsOfEachKindOfChange) {
    struct Case {
        const char* name;
        std::vector<Step> before;
        Step step;
        std::vector<Seen> events;
        std::size_t entries;
    };
    const std::string ip_key = "ip:10.0.0.5";
    const Case cases[] = {
        {"new address without a MAC", {}, {"10.0.0.5", silent()}, {{ip_key, std::nullopt, {"10.0.0.5"}}}, 1},
        {"the same silence again", {{"10.0.0.5", silent()}}, {"10.0.0.5", silent()}, {}, 1},
        {"a new source is a change",
         {{"10.0.0.5", silent()}},
         {"10.0.0.5", silent(), {FindSource::Discovery}},
         {{ip_key, std::nullopt, {"10.0.0.5"}}},
         1},
        {"new unit", {}, {"10.0.0.5", ready(mac_a)}, {{mac_a, std::nullopt, {"10.0.0.5"}}}, 1},
        {"the same identity again", {{"10.0.0.5", ready(mac_a)}}, {"10.0.0.5", ready(mac_a)}, {}, 1},
        {"the MAC replaces the ip: entry",
         {{"10.0.0.5", silent()}},
         {"10.0.0.5", ready(mac_a)},
         {{mac_a, ip_key, {"10.0.0.5"}}},
         1},
        {"a second address, in numeric order",
         {{"10.0.0.10", ready(mac_a)}},
         {"10.0.0.9", ready(mac_a)},
         {{mac_a, std::nullopt, {"10.0.0.9", "10.0.0.10"}}},
         1},
        {"an address moves to another unit that keeps its other one",
         {{"10.0.0.5", ready(mac_a)}, {"10.0.0.6", ready(mac_a)}},
         {"10.0.0.5", ready(mac_b)},
         {{mac_a, std::nullopt, {"10.0.0.6"}}, {mac_b, std::nullopt, {"10.0.0.5"}}},
         2},
        {"the only address moves to another unit",
         {{"10.0.0.5", ready(mac_a)}},
         {"10.0.0.5", ready(mac_b)},
         {{mac_b, mac_a, {"10.0.0.5"}}},
         1},
        {"silence on a known unit's address changes nothing",
         {{"10.0.0.5", ready(mac_a)}},
         {"10.0.0.5", silent()},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable table;
        // The events of these preparing steps are dropped; only those of the final step are
        // compared.
        for (const Step& step : c.before) {
            table.merge(ip(step.ip), step.identity, step.sources);
        }
        EXPECT_EQ(seen(table.merge(ip(c.step.ip), c.step.identity, c.step.sources)), c.events);
        EXPECT_EQ(table.devices().size(), c.entries);
        for (const auto& [key, device] : table.devices()) {
            for (const Ipv4 address : device.ips) {
                EXPECT_EQ(table.by_ip().at(address), key);
            }
        }
    }
}

TEST(DeviceTableMerge, ReplacingEntryKeepsTheFlagsOfTheIpEntry) {
    DeviceTable table;
    table.merge(ip("10.0.0.5"), silent(), {FindSource::Discovery});
    // The find flags add up across the change of key, while starting comes from the new identity
    // alone.
    const auto events = table.merge(ip("10.0.0.5"), ready(mac_a), {FindSource::Sweep});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].device.by_discovery);
    EXPECT_TRUE(events[0].device.by_sweep);
    EXPECT_FALSE(events[0].device.starting);
    EXPECT_EQ(events[0].device, table.devices().at(mac_a));
}

TEST(DeviceTableMerge, OnlyReadyUnitsAreMarkedWithoutIdentification) {
    DeviceTable table;
    // A ready mark means the address needs no identification, so false is the answer wherever one
    // is still due.
    EXPECT_FALSE(table.mark_found(ip("10.0.0.5"), FindSource::Sweep).ready);  // unknown

    table.merge(ip("10.0.0.6"), silent(), {FindSource::Sweep});
    EXPECT_FALSE(table.mark_found(ip("10.0.0.6"), FindSource::Discovery).ready);  // no MAC

    // A MAC alone isn't enough: a unit that is still starting must be identified again.
    UnitIdentity starting = ready(mac_b);
    starting.starting = true;
    table.merge(ip("10.0.0.7"), starting, {FindSource::Sweep});
    EXPECT_FALSE(table.mark_found(ip("10.0.0.7"), FindSource::Discovery).ready);

    table.merge(ip("10.0.0.5"), ready(mac_a), {FindSource::Sweep});
    // The sweep found this unit, so discovery is a new source and gives one event. The second mark
    // changes nothing and gives none, yet still reports ready.
    const FoundMark first = table.mark_found(ip("10.0.0.5"), FindSource::Discovery);
    EXPECT_TRUE(first.ready);
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(first.events[0].device.by_discovery);
    const FoundMark again = table.mark_found(ip("10.0.0.5"), FindSource::Discovery);
    EXPECT_TRUE(again.ready);
    EXPECT_TRUE(again.events.empty());
}

TEST(DeviceTableMerge, MacHeardAtAReadyUnitsAddressSendsItToIdentificationOncePerMac) {
    // Only ever heard in a mark, never passed to merge as a unit's own MAC.
    constexpr const char* announced = "00:1A:2B:3C:4D:60";
    DeviceTable table;
    EXPECT_FALSE(table.mark_found(ip("10.0.0.5"), FindSource::Discovery, as_mac(mac_a)).ready);
    table.merge(ip("10.0.0.5"), ready(mac_a), {FindSource::Discovery});
    EXPECT_TRUE(table.mark_found(ip("10.0.0.5"), FindSource::Discovery, as_mac(mac_a)).ready);
    // A mark without a MAC has nothing to contradict the known unit, so it stays ready.
    EXPECT_TRUE(table.mark_found(ip("10.0.0.5"), FindSource::Sweep).ready);

    // Another unit has taken the address: identified again, it replaces the unit that had only it.
    EXPECT_FALSE(table.mark_found(ip("10.0.0.5"), FindSource::Discovery, as_mac(mac_b)).ready);
    EXPECT_EQ(seen(table.merge(ip("10.0.0.5"), ready(mac_b), {FindSource::Discovery})),
              (std::vector<Seen>{{mac_b, mac_a, {"10.0.0.5"}}}));
    EXPECT_TRUE(table.mark_found(ip("10.0.0.5"), FindSource::Discovery, as_mac(mac_b)).ready);
    EXPECT_FALSE(table.devices().contains(mac_a));

    // The first unit comes back to it.
    EXPECT_FALSE(table.mark_found(ip("10.0.0.5"), FindSource::Discovery, as_mac(mac_a)).ready);
    EXPECT_EQ(seen(table.merge(ip("10.0.0.5"), ready(mac_a), {FindSource::Discovery})),
              (std::vector<Seen>{{mac_a, mac_b, {"10.0.0.5"}}}));

    // A unit announcing a MAC other than the one it answers with is identified once, not at
    // every report.
    EXPECT_FALSE(table.mark_found(ip("10.0.0.6"), FindSource::Discovery, as_mac(announced)).ready);
    // The unit answers with mac_b although another MAC was announced. The merge settles that
    // announced MAC for this address, so hearing it again no longer asks for identification.
    table.merge(ip("10.0.0.6"), ready(mac_b), {FindSource::Discovery});
    EXPECT_TRUE(table.mark_found(ip("10.0.0.6"), FindSource::Discovery, as_mac(announced)).ready);
    EXPECT_TRUE(table.mark_found(ip("10.0.0.6"), FindSource::Discovery, as_mac(announced)).ready);
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

// Passing nullopt stands for an answer that names no interface.
UnitIdentity via(const std::string& mac, std::optional<std::string> interface) {
    UnitIdentity identity = ready(mac);
    identity.interface = std::move(interface);
    return identity;
}

using Interfaces = std::vector<std::optional<std::string>>;

TEST(DeviceTableMerge, EachAddressKeepsItsOwnInterfaceAndTheUnitShowsTheLastOneNamed) {
    DeviceTable table;
    // The sources are empty because this test looks only at interfaces.
    table.merge(ip("10.0.0.9"), via(mac_a, "wlan0"), {});
    table.merge(ip("10.0.0.5"), via(mac_a, "eth0"), {});
    // A copy, so it has to be fetched again after each merge that the checks below should see.
    Device unit = table.devices().at(mac_a);
    EXPECT_EQ(unit.interface, "eth0");
    // Repeats the first merge word for word, yet the unit's interface goes from eth0 back to
    // wlan0: the latest answer that names one wins, even at an address already known.
    table.merge(ip("10.0.0.9"), via(mac_a, "wlan0"), {});  // the identification's interface replaces it
    unit = table.devices().at(mac_a);
    EXPECT_EQ(texts(unit.ips), (std::vector<std::string>{"10.0.0.5", "10.0.0.9"}));
    // Runs parallel to the addresses in their numeric order, not in the order of merging: .5 has
    // eth0 and .9 has wlan0.
    EXPECT_EQ(unit.interfaces, (Interfaces{"eth0", "wlan0"}));
    EXPECT_EQ(unit.interface, "wlan0");

    // An answer that names no interface keeps the one known at that address and the unit's; a new
    // address without one has none.
    table.merge(ip("10.0.0.5"), via(mac_a, std::nullopt), {});
    // The new address sorts between .5 and .9, so its empty interface must land in the middle of
    // the list.
    table.merge(ip("10.0.0.7"), via(mac_a, std::nullopt), {});
    unit = table.devices().at(mac_a);
    EXPECT_EQ(unit.interfaces, (Interfaces{"eth0", std::nullopt, "wlan0"}));
    EXPECT_EQ(unit.interface, "wlan0");

    // Another unit takes an address: that address's interface goes with it, the unit keeps its own.
    table.merge(ip("10.0.0.5"), via(mac_b, "eth1"), {});
    // Losing .5 drops the first element of both lists together. If only the addresses shrank, .7
    // would be paired with eth0.
    unit = table.devices().at(mac_a);
    EXPECT_EQ(texts(unit.ips), (std::vector<std::string>{"10.0.0.7", "10.0.0.9"}));
    EXPECT_EQ(unit.interfaces, (Interfaces{std::nullopt, "wlan0"}));
    EXPECT_EQ(unit.interface, "wlan0");
    EXPECT_EQ(table.devices().at(mac_b).interfaces, (Interfaces{"eth1"}));
}

}  // namespace
}  // namespace korvo
