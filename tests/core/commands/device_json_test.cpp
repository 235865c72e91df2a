/*
 * Checks both directions of the device JSON: writing a Device with a fixed key order, and reading
 * a list of devices back from text. Exact strings pin the written form, and round trips compare
 * whole devices, so a member that is written but not read back shows up. The reader is more
 * lenient than the writer about key order, absent optional members and unknown keys, yet strict
 * about types, spellings and repeated keys. The refusal table starts from one valid device and
 * breaks a single rule in each case.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/device_json.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using nlohmann::ordered_json;
using testing::as_mac;
using testing::ips;
using testing::network;

// Serves as the round-trip sample and as the valid base of the refusal cases. It has two addresses
// and two interfaces, the second unknown; the reader demands one interface entry per address, so
// change both lists together.
Device full_device() {
    return Device{.key = "00:1A:2B:3C:4D:5E",
                  .mac = as_mac("00:1A:2B:3C:4D:5E"),
                  .ips = ips({"192.168.1.9", "192.168.1.100"}),
                  .interface = "eth0",
                  .product = Product::Spire,
                  .firmware = "2",
                  .status = "OK",
                  .starting = false,
                  .by_discovery = true,
                  .by_sweep = false,
                  .interfaces = {"eth0", std::nullopt}};
}

TEST(DeviceJson, WritesEveryKeyInOrderWithNullForAbsentMembers) {
    EXPECT_EQ(ordered_json(full_device()).dump(),
              R"({"key":"00:1A:2B:3C:4D:5E","mac":"00:1A:2B:3C:4D:5E","ips":["192.168.1.9","192.168.1.100"],)"
              R"("interface":"eth0","product":"Spire","firmware":"2","status":"OK","starting":false,)"
              R"("byDiscovery":true,"bySweep":false,"interfaces":["eth0",null],"unreachable":false,"network":null,)"
              R"("httpError":null,"server":null,"answeringSlowly":false})");
    // No interfaces are set here, yet the text has one null for the single address: the writer
    // fills the list up to one entry per address. The product left unset is written as "Unknown".
    const Device bare{.key = "ip:10.0.0.7", .ips = ips({"10.0.0.7"}), .starting = true};
    EXPECT_EQ(ordered_json(bare).dump(),
              R"({"key":"ip:10.0.0.7","mac":null,"ips":["10.0.0.7"],"interface":null,"product":"Unknown",)"
              R"("firmware":null,"status":null,"starting":true,"byDiscovery":false,"bySweep":false,)"
              R"("interfaces":[null],"unreachable":false,"network":null,"httpError":null,"server":null,)"
              R"("answeringSlowly":false})");
    const Device away{.key = "02:4B:37:00:00:0A",
                      .mac = as_mac("02:4B:37:00:00:0A"),
                      .ips = ips({"192.168.250.7"}),
                      .product = Product::Orb,
                      .firmware = "1.4.2",
                      .starting = true,  // beside unreachable: it gave no MAC answer
                      .by_discovery = true,
                      .interfaces = {std::nullopt},
                      .unreachable = true,
                      .network = network("10.77.0.0/24"),
                      .http_error = "unreachable",
                      .server = "Linux/4.14 UPnP/1.0 Korvo37-ORB/3.0",
                      .answering_slowly = true};
    EXPECT_EQ(ordered_json(away).dump(),
              R"({"key":"02:4B:37:00:00:0A","mac":"02:4B:37:00:00:0A","ips":["192.168.250.7"],"interface":null,)"
              R"("product":"ORB","firmware":"1.4.2","status":null,"starting":true,"byDiscovery":true,)"
              R"("bySweep":false,"interfaces":[null],"unreachable":true,"network":"10.77.0.0/24",)"
              R"("httpError":"unreachable","server":"Linux/4.14 UPnP/1.0 Korvo37-ORB/3.0","answeringSlowly":true})");
    // The reader takes a list only, so a single written object is wrapped in brackets first.
    const auto read = devices_from_json_text("[" + ordered_json(away).dump() + "]");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->at(0), away);
}

TEST(DeviceJson, ReadsWhatItWritesInAnyKeyOrder) {
    const auto read = devices_from_json_text("[" + ordered_json(full_device()).dump() + "]");
    ASSERT_TRUE(read.ok()) << read.error().message;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0), full_device());

    // Holds just the six required members, a null firmware and an unknown member. The repeated key
    // inside "extra" must not count as a repeat of the device's own keys, and an empty address
    // list is accepted.
    const auto shuffled = devices_from_json_text(
        R"([{"bySweep":true,"starting":true,"product":"ORB","ips":[],"key":"ip:1.2.3.4","byDiscovery":false,)"
        R"("extra":{"a":1,"a":2},"firmware":null}])");
    ASSERT_TRUE(shuffled.ok()) << shuffled.error().message;
    const Device& device = shuffled->at(0);
    EXPECT_EQ(device.key, "ip:1.2.3.4");
    EXPECT_EQ(device.mac, std::nullopt);  // absent and null both read as no value
    EXPECT_EQ(device.firmware, std::nullopt);
    EXPECT_EQ(device.product, Product::Orb);
    EXPECT_TRUE(device.by_sweep);
    EXPECT_TRUE(devices_from_json_text("[]").ok());

    // Written before the per-address interfaces: every address's interface unknown, reachable.
    const auto older = devices_from_json_text(
        R"([{"key":"k","ips":["10.0.0.1","10.0.0.2"],"interface":"eth0","product":"ORB","starting":false,)"
        R"("byDiscovery":true,"bySweep":false}])");
    ASSERT_TRUE(older.ok()) << older.error().message;
    // The missing list is filled to match the two addresses. The single "interface" value eth0 is
    // not copied into it, since it does not say which address it belongs to.
    EXPECT_EQ(older->at(0).interfaces, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(older->at(0).unreachable);
    EXPECT_EQ(older->at(0).network, std::nullopt);
    EXPECT_EQ(older->at(0).http_error, std::nullopt);
    EXPECT_EQ(older->at(0).server, std::nullopt);
    EXPECT_FALSE(older->at(0).answering_slowly);
}

TEST(DeviceJson, RefusesDevicesThatBreakTheRules) {
    const std::string good = ordered_json(full_device()).dump();
    // Parsing into plain json and dumping again sorts the keys, which does no harm because the
    // reader accepts them in any order.
    const auto without = [&](const std::string& key) {
        auto value = nlohmann::json::parse(good);
        value.erase(key);
        return value.dump();
    };
    // The raw argument is JSON text, not a plain string: a string value needs its own quotes, so
    // R"("orb")" sets the string orb, while "null" sets a real null.
    const auto with = [&](const std::string& key, const std::string& raw) {
        auto value = nlohmann::json::parse(good);
        value[key] = nlohmann::json::parse(raw);
        return value.dump();
    };
    // error_part is what the message must contain. A missing member or a wrong type is reported by
    // key, as with mac set to 5; a string that does not parse is reported by its own text, as with
    // the five-byte MAC. Repeated keys are spelled out as raw text, because a parsed json object
    // holds each key once.
    const struct {
        std::string device;
        std::string error_part;
    } cases[] = {
        {without("bySweep"), "bySweep"},
        {without("key"), "key"},
        {without("ips"), "ips"},
        {without("product"), "product"},
        {with("product", R"("orb")"), "orb"},
        {with("product", R"("Spire ")"), "Spire "},
        {with("product", "null"), "product"},
        {with("starting", R"("false")"), "starting"},
        {with("mac", "5"), "mac"},
        {with("mac", R"("00:1A:2B:3C:4D")"), "00:1A:2B:3C:4D"},
        {with("ips", R"(["10.0.0.1", 7])"), "ips"},
        {with("ips", R"(["10.0.0.1", "10.0.0.01"])"), "10.0.0.01"},
        {with("ips", R"("10.0.0.1")"), "ips"},
        {with("interfaces", R"(["eth0"])"), "interfaces"},  // one per address
        {with("interfaces", R"(["eth0", null, null])"), "interfaces"},
        {with("interfaces", R"(["eth0", 7])"), "interfaces"},
        {with("interfaces", R"("eth0")"), "interfaces"},
        {with("unreachable", "null"), "unreachable"},
        {with("network", "24"), "network"},
        {with("httpError", "503"), "httpError"},
        {with("server", "false"), "server"},
        {with("answeringSlowly", "null"), "answeringSlowly"},
        {with("network", R"("10.77.0.0/33")"), "10.77.0.0/33"},
        {R"({"key":"k","key":"k","ips":[],"product":"ORB","starting":false,"byDiscovery":false,"bySweep":false})",
         "key"},
        {R"({"key":"k","mac":null,"mac":null,"ips":[],"product":"ORB","starting":false,"byDiscovery":false,)"
         R"("bySweep":false})",
         "mac"},
        // a repeat inside an ignored member is passed over and hides no repeat of the device's own
        {R"({"extra":{"a":1,"a":2},"key":"k","key":"k","ips":[],"product":"ORB","starting":false,)"
         R"("byDiscovery":false,"bySweep":false})",
         "duplicate field `key`"},
        {"[]", "array"},
    };
    // The broken device follows a valid one, so a reader that looked only at the first element
    // would fail here, and so would one that skipped bad entries: a single bad device refuses the
    // whole list.
    for (const auto& c : cases) {
        const auto read = devices_from_json_text("[" + good + "," + c.device + "]");
        // The assertion ends the test on an accepted device, because the next line reads the
        // error, which exists only after a refusal.
        ASSERT_FALSE(read.ok()) << c.device;
        EXPECT_NE(read.error().message.find(c.error_part), std::string::npos) << read.error().message;
    }
    EXPECT_FALSE(devices_from_json_text(good).ok());  // one object, not a list
    // An unclosed list and an empty text come back as errors too, so callers need not check the
    // text beforehand.
    EXPECT_FALSE(devices_from_json_text("[" + good).ok());
    EXPECT_FALSE(devices_from_json_text("").ok());
}

}  // namespace
}  // namespace korvo
