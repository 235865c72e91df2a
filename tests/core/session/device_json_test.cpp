/*
 * Checks the JSON text that devices and scan events turn into, and the reader that takes a list of
 * devices back from such text. Written output is compared as dumped strings, so key order and the
 * null for an absent member count as much as the values. One fully filled device serves
 * throughout: its text is the expected output, then the input of the round trip, then the template
 * from which refused devices are cut.
 */
#include <gtest/gtest.h>

#include "core/session/device.hpp"
#include "core/session/scan_event.hpp"

namespace korvo {
namespace {

// The two find flags differ, so a writer or reader that mixed them up would fail. The per-address
// interfaces stay unset, and the expected text has no key for them.
Device full_device() {
    return Device{.key = "00:1A:2B:3C:4D:5E",
                  .mac = "00:1A:2B:3C:4D:5E",
                  .ips = {"192.168.1.9", "192.168.1.100"},
                  .interface = "eth0",
                  .product = Product::Spire,
                  .firmware = "2",
                  .status = "OK",
                  .starting = false,
                  .by_discovery = true,
                  .by_sweep = false};
}

TEST(DeviceJson, WritesEveryKeyInOrderWithNullForAbsentMembers) {
    EXPECT_EQ(to_json(full_device()).dump(),
              R"({"key":"00:1A:2B:3C:4D:5E","mac":"00:1A:2B:3C:4D:5E","ips":["192.168.1.9","192.168.1.100"],)"
              R"("interface":"eth0","product":"Spire","firmware":"2","status":"OK","starting":false,)"
              R"("byDiscovery":true,"bySweep":false})");
    // Sets only three members, so the text below also fixes the defaults: product Unknown and both
    // find flags false.
    const Device bare{.key = "ip:10.0.0.7", .ips = {"10.0.0.7"}, .starting = true};
    EXPECT_EQ(to_json(bare).dump(),
              R"({"key":"ip:10.0.0.7","mac":null,"ips":["10.0.0.7"],"interface":null,"product":"Unknown",)"
              R"("firmware":null,"status":null,"starting":true,"byDiscovery":false,"bySweep":false})");
}

TEST(DeviceJson, WritesEachEventKindWithTypeFirst) {
    EXPECT_EQ(to_json(ScanEvent{ProgressEvent{0, 254}}).dump(), R"({"type":"progress","scanned":0,"total":254})");
    EXPECT_EQ(to_json(ScanEvent{ListenEndedEvent{}}).dump(), R"({"type":"listenEnded","timedOut":true})");
    const auto change = to_json(ScanEvent{DeviceEvent{full_device(), "ip:192.168.1.9"}});
    EXPECT_EQ(change.dump(),
              R"({"type":"device","device":)" + to_json(full_device()).dump() + R"(,"replaces":"ip:192.168.1.9"})");
    EXPECT_TRUE(to_json(ScanEvent{DeviceEvent{full_device(), std::nullopt}})["replaces"].is_null());
}

TEST(DeviceJson, ReadsWhatItWritesInAnyKeyOrder) {
    const auto read = devices_from_json_text("[" + to_json(full_device()).dump() + "]");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0), full_device());

    // Leaves out mac, interface and status, and adds a member the reader doesn't know. That member
    // repeats a key inside itself, which must not fail the device, and an empty address list is
    // accepted too.
    const auto shuffled = devices_from_json_text(
        R"([{"bySweep":true,"starting":true,"product":"ORB","ips":[],"key":"ip:1.2.3.4","byDiscovery":false,)"
        R"("extra":{"a":1,"a":2},"firmware":null}])");
    ASSERT_TRUE(shuffled.ok()) << shuffled.error();
    const Device& device = shuffled->at(0);
    EXPECT_EQ(device.key, "ip:1.2.3.4");
    EXPECT_EQ(device.mac, std::nullopt);  // absent and null both read as no value
    EXPECT_EQ(device.firmware, std::nullopt);
    EXPECT_EQ(device.product, Product::Orb);
    EXPECT_TRUE(device.by_sweep);
    EXPECT_TRUE(devices_from_json_text("[]").ok());
}

TEST(DeviceJson, RefusesDevicesThatBreakTheRules) {
    const std::string good = to_json(full_device()).dump();
    const auto without = [&](const std::string& key) {
        auto value = nlohmann::json::parse(good);
        value.erase(key);
        return value.dump();
    };
    // The raw argument is itself JSON, so a string value needs its own quotes: "5" sets a number,
    // while R"("orb")" sets a string.
    const auto with = [&](const std::string& key, const std::string& raw) {
        auto value = nlohmann::json::parse(good);
        value[key] = nlohmann::json::parse(raw);
        return value.dump();
    };
    // The cases with a repeated key are spelled out as text because a parsed nlohmann::json object
    // holds one value per key, so the helpers above can't produce a repeat. Product names must
    // match exactly: neither lower case nor a trailing space is forgiven.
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
        {with("ips", R"(["10.0.0.1", 7])"), "ips"},
        {with("ips", R"("10.0.0.1")"), "ips"},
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
    for (const auto& c : cases) {
        // The bad device comes after a good one, so a single bad element has to fail the whole
        // list rather than shorten it.
        const auto read = devices_from_json_text("[" + good + "," + c.device + "]");
        ASSERT_FALSE(read.ok()) << c.device;
        EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
    }
    EXPECT_FALSE(devices_from_json_text(good).ok());  // one object, not a list
    EXPECT_FALSE(devices_from_json_text("[" + good).ok());
    EXPECT_FALSE(devices_from_json_text("").ok());
}

}  // namespace
}  // namespace korvo
