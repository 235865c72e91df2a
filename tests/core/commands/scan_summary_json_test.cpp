/*
 * Fixes the JSON text of a scan summary: first the whole object with its key order, then the list
 * of networks outside the range.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/commands/scan_summary_json.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using nlohmann::ordered_json;
using testing::network;

// The specified keys first, in their order; the added ones after them.
TEST(ScanSummaryJson, KeysInOrder) {
    // outside_range is left unset here and must still appear, as an empty array.
    ScanSummary summary{.found = 3,
                        .starting = 1,
                        .scanned = 254,
                        .total = 254,
                        .elapsed_ms = 4321,
                        .cancelled = false,
                        .searched = {"Ethernet (192.168.1.10)"},
                        .search_errors = {"Wi-Fi (10.0.0.5): Network is down (os error 100)"},
                        .listening = true,
                        .unreachable = 1,
                        .not_checked = 7};
    // The raw strings need the j delimiter: the text contains )" after each address in
    // parentheses, which would end a plain raw string.
    EXPECT_EQ(ordered_json(summary).dump(),
              R"j({"found":3,"starting":1,"scanned":254,"total":254,"elapsedMs":4321,"cancelled":false,)j"
              R"j("searched":["Ethernet (192.168.1.10)"],)j"
              R"j("searchErrors":["Wi-Fi (10.0.0.5): Network is down (os error 100)"],"listening":true,)j"
              R"j("unreachable":1,"outsideRange":[],"notChecked":7})j");

    summary.outside_range = {{network("172.16.4.0/23"), 290}, {network("10.0.0.0/24"), 1}};
    EXPECT_EQ(ordered_json(summary).at("outsideRange").dump(),
              R"j([{"network":"172.16.4.0/23","units":290},{"network":"10.0.0.0/24","units":1}])j");
}

}  // namespace
}  // namespace korvo
