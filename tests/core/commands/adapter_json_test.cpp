/*
 * Pins the JSON text of a list of adapters byte for byte, so a renamed key, a changed order or
 * another spelling of an absent value fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/adapter_json.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using nlohmann::ordered_json;
using testing::ip;

TEST(AdapterJson, KeysInOrderWithTheRangeInsideAndNullNote) {
    const std::vector<Adapter> adapters{
        {.name = "Ethernet",
         .ip = ip("192.168.1.20"),
         .prefix = 24,
         .range = make_ip_range(ip("192.168.1.1"), ip("192.168.1.254")),
         .score = 7},
        {.name = "Tailscale",
         .ip = ip("100.101.102.103"),
         .prefix = 32,
         .range = make_ip_range(ip("100.101.102.103"), ip("100.101.102.103")),
         .note = "VPN or virtual adapter",
         .is_virtual = true},
    };
    // The score of 7 appears nowhere in the text, and the missing note is written as null. The
    // count is derived with both ends included: .1 to .254 gives 254, and equal ends give 1.
    EXPECT_EQ(ordered_json(adapters).dump(),
              R"([{"name":"Ethernet","ip":"192.168.1.20","prefix":24,)"
              R"("range":{"first":"192.168.1.1","last":"192.168.1.254","count":254},"note":null,"isVirtual":false},)"
              R"({"name":"Tailscale","ip":"100.101.102.103","prefix":32,)"
              R"("range":{"first":"100.101.102.103","last":"100.101.102.103","count":1},)"
              R"("note":"VPN or virtual adapter","isVirtual":true}])");
    EXPECT_EQ(ordered_json(std::vector<Adapter>{}).dump(), "[]");
}

}  // namespace
}  // namespace korvo
