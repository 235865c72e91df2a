/*
 * Fixes the exact JSON text of each scan event, key order included, by turning a ScanEvent into
 * ordered_json and comparing its dump.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/device_json.hpp"
#include "core/commands/scan_event_json.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using nlohmann::ordered_json;
using testing::ips;

// No MAC address is set, and the key is "ip:" followed by the unit's address.
Device swept_unit() {
    return Device{.key = "ip:192.168.1.9", .ips = ips({"192.168.1.9"}), .product = Product::Orb, .by_sweep = true};
}

TEST(ScanEventJson, WritesEachEventKindWithTypeFirst) {
    // With no waiting addresses given, the key is still written, as an empty array.
    EXPECT_EQ(ordered_json(ScanEvent{ProgressEvent{0, 254}}).dump(),
              R"({"type":"progress","scanned":0,"total":254,"waiting":[]})");
    EXPECT_EQ(
        ordered_json(ScanEvent{ProgressEvent{253, 254, {make_ipv4(10, 77, 0, 200), make_ipv4(10, 77, 0, 253)}}}).dump(),
        R"({"type":"progress","scanned":253,"total":254,"waiting":["10.77.0.200","10.77.0.253"]})");
    EXPECT_EQ(ordered_json(ScanEvent{ListenEndedEvent{}}).dump(), R"({"type":"listenEnded","timedOut":true})");
    const auto change = ordered_json(ScanEvent{DeviceEvent{swept_unit(), "ip:192.168.1.9"}});
    // The device's own JSON is spliced in, so this checks only the envelope around it.
    EXPECT_EQ(change.dump(),
              R"({"type":"device","device":)" + ordered_json(swept_unit()).dump() + R"(,"replaces":"ip:192.168.1.9"})");
    EXPECT_TRUE(ordered_json(ScanEvent{DeviceEvent{swept_unit(), std::nullopt}})["replaces"].is_null());
}

}  // namespace
}  // namespace korvo
