#include <gtest/gtest.h>

#include "core/scan/start_scan.hpp"

namespace korvo {
namespace {

// Every scan runs with these: a scan started by the command takes ScanSettings as it comes.
TEST(ScanSettings, DefaultsAreTheScanTimings) {
    const ScanSettings settings;
    EXPECT_EQ(settings.discovery_window, 4s);
    EXPECT_EQ(settings.listen_pause, 10s);
    EXPECT_EQ(settings.listen_duration, 1800s);
    EXPECT_EQ(settings.identify_wait, 30s);

    EXPECT_EQ(settings.sweep.connect_timeout, 2s + 500000000ns);
    EXPECT_EQ(settings.sweep.exchange_timeout, 8s);
    EXPECT_EQ(settings.sweep.concurrency, 64u);
    EXPECT_EQ(settings.sweep.port, 80);

    EXPECT_EQ(settings.identify.connect_timeout, 2s + 500000000ns);
    EXPECT_EQ(settings.identify.exchange_timeout, 8s);
    EXPECT_EQ(settings.identify.port, 80);
}

}  // namespace
}  // namespace korvo
