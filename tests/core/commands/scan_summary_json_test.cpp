#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/commands/scan_summary_json.hpp"

namespace korvo {
namespace {

using nlohmann::ordered_json;

TEST(ScanSummaryJson, KeysInOrder) {
    const ScanSummary summary{.found = 3,
                              .starting = 1,
                              .unreachable = 1,
                              .scanned = 254,
                              .total = 254,
                              .elapsed_ms = 4321,
                              .cancelled = false,
                              .searched = {"Ethernet (192.168.1.10)"},
                              .search_errors = {"Wi-Fi (10.0.0.5): Network is down (os error 100)"},
                              .listening = true,
                              .not_checked = 7};
    EXPECT_EQ(
        ordered_json(summary).dump(),
        R"j({"found":3,"starting":1,"unreachable":1,"scanned":254,"total":254,"elapsedMs":4321,"cancelled":false,)j"
        R"j("searched":["Ethernet (192.168.1.10)"],)j"
        R"j("searchErrors":["Wi-Fi (10.0.0.5): Network is down (os error 100)"],"listening":true,"notChecked":7})j");
}

}  // namespace
}  // namespace korvo
