// Many threads reporting into one session while identifications finish on a multi-threaded
// runtime. Built to run under ThreadSanitizer too: it checks the table's invariants and that the
// page, building its list from the events alone, ends with exactly the table.

#include <array>
#include <atomic>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "base/runtime/runtime.hpp"
#include "core/session/scan_session.hpp"
#include "support/address_values.hpp"

namespace korvo {
namespace {

using testing::texts;

constexpr std::uint32_t address_count = 768;
constexpr int unit_count = 48;
constexpr int reporter_threads = 4;
constexpr int reports_per_thread = 4000;
const Ipv4 first_address = make_ipv4(10, 0, 0, 0);

struct StressIdentify {
    std::atomic<std::uint32_t> calls{0};
    std::array<std::atomic<int>, address_count> running{};  // identifications under way per address
    std::atomic<bool> overlapped{false};
};

std::string unit_mac(int unit) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", unit / 256, unit % 256);
    return text;
}

// A different answer on most calls: no MAC, a MAC that moves between addresses, starting or ready.
UnitIdentity random_identity(std::uint32_t seed, std::uint32_t index) {
    std::minstd_rand random(seed * 2654435761u + index);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    UnitIdentity identity;
    identity.product = std::array{Product::Orb, Product::Spire, Product::Unknown}[pick(3)];
    if (pick(8) == 0) {
        identity.starting = true;
        identity.firmware = pick(2) ? std::optional<std::string>("1.0") : std::nullopt;
        return identity;
    }
    identity.mac =
        testing::as_mac(unit_mac(static_cast<int>((index + static_cast<std::uint32_t>(pick(3)) * 17) % unit_count)));
    identity.interface = pick(2) ? std::optional<std::string>("eth0") : std::nullopt;
    identity.firmware = std::to_string(pick(3));
    identity.status = std::array<std::optional<std::string>, 3>{"OK", "STARTING", std::nullopt}[pick(3)];
    identity.starting = identity.status == "STARTING" || pick(4) == 0;
    return identity;
}

asio::awaitable<UnitIdentity> stress_identify(std::shared_ptr<StressIdentify> state, IdentifyRequest request) {
    const std::uint32_t index = request.address.value - first_address.value;
    if (state->running[index].fetch_add(1) != 0) {
        state->overlapped = true;
    }
    const std::uint32_t call = state->calls.fetch_add(1);
    // Let other tasks run in between, so merges of different tasks interleave.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    state->running[index].fetch_sub(1);
    co_return random_identity(call, index);
}

struct EventLog {
    std::mutex mutex;
    std::vector<ScanEvent> events;
    std::atomic<int> sending{0};
    std::atomic<bool> concurrent_sends{false};
};

TEST(DeviceTableStress, ConcurrentReportsAndMergesKeepTheTableAndThePageConsistent) {
    auto runtime = start_runtime(4);
    auto identify_state = std::make_shared<StressIdentify>();
    auto log = std::make_shared<EventLog>();
    auto session = make_scan_session(
        ProbeSettings{}, make_stop_signal(), EventSink{[log](const ScanEvent& event) {
            if (log->sending.fetch_add(1) != 0) {
                log->concurrent_sends = true;
            }
            {
                std::lock_guard lock(log->mutex);
                log->events.push_back(event);
            }
            log->sending.fetch_sub(1);
        }},
        runtime->context.get_executor(),
        [identify_state](IdentifyRequest request, ProbeSettings) { return stress_identify(identify_state, request); });

    const auto report_from_threads = [&session] {
        std::vector<std::thread> reporters;
        for (int t = 0; t < reporter_threads; ++t) {
            reporters.emplace_back([session, t] {
                std::minstd_rand random(static_cast<unsigned>(t) + 1);
                for (int i = 0; i < reports_per_thread; ++i) {
                    const Ipv4 address{first_address.value + static_cast<std::uint32_t>(random() % address_count)};
                    const FindSource source = random() % 2 ? FindSource::Discovery : FindSource::Sweep;
                    session->report_found(IdentifyRequest{.address = address}, source);
                    if (i % 64 == 0) {
                        session->emit(ProgressEvent{static_cast<std::uint32_t>(i), reports_per_thread});
                        std::this_thread::yield();
                    }
                }
            });
        }
        for (auto& reporter : reporters) {
            reporter.join();
        }
    };
    // The first round races reports against identifications. On a slow runtime every report of it
    // may join the address's first identification, so a second round, once those have settled,
    // makes sure units still starting up are identified again.
    report_from_threads();
    asio::co_spawn(asio::make_strand(runtime->context), session->wait_for_identifications(60s), asio::use_future).get();
    report_from_threads();
    asio::co_spawn(asio::make_strand(runtime->context), session->wait_for_identifications(60s), asio::use_future).get();

    ASSERT_EQ(session->counts().in_flight, 0u) << "identifications did not settle";
    EXPECT_FALSE(identify_state->overlapped) << "one address was identified twice at once";
    EXPECT_FALSE(log->concurrent_sends) << "the sink was called from two threads at once";
    EXPECT_GT(identify_state->calls.load(), address_count);

    EXPECT_EQ(session->counts().pending, 0u);
    const DeviceTable table = session->read_table([](const DeviceTable& held) { return held; }).first;

    // Invariants: by_ip and the entries' addresses describe the same relation, one entry per address.
    std::size_t addresses_in_entries = 0;
    for (const auto& [key, device] : table.devices()) {
        EXPECT_EQ(device.key, key);
        EXPECT_FALSE(device.ips.empty()) << key;
        if (key.starts_with("ip:")) {
            EXPECT_FALSE(device.mac.has_value()) << key;
            EXPECT_EQ(texts(device.ips), std::vector<std::string>{key.substr(3)});
        } else {
            EXPECT_EQ(format_mac(*device.mac), key);
        }
        for (std::size_t i = 0; i < device.ips.size(); ++i) {
            const auto owner = table.by_ip().find(device.ips[i]);
            ASSERT_NE(owner, table.by_ip().end()) << format_ipv4(device.ips[i]);
            EXPECT_EQ(owner->second, key) << format_ipv4(device.ips[i]);
            if (i > 0) {
                EXPECT_LT(device.ips[i - 1], device.ips[i]) << key;
            }
        }
        addresses_in_entries += device.ips.size();
    }
    EXPECT_EQ(addresses_in_entries, table.by_ip().size());
    EXPECT_EQ(table.by_ip().size(), address_count) << "every reported address ends up in the table";

    // The page's view: apply every device event in order, as the page does.
    std::map<std::string, Device> page;
    std::uint32_t last_progress = 0;
    std::lock_guard log_lock(log->mutex);
    for (const ScanEvent& event : log->events) {
        if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            last_progress = progress->scanned;
            continue;
        }
        const auto* change = std::get_if<DeviceEvent>(&event);
        ASSERT_NE(change, nullptr);
        if (change->replaces) {
            page.erase(*change->replaces);
        }
        page[change->device.key] = change->device;
    }
    EXPECT_GT(last_progress, 0u);
    ASSERT_EQ(page.size(), table.devices().size());
    for (const auto& [key, device] : table.devices()) {
        const auto shown = page.find(key);
        ASSERT_NE(shown, page.end()) << key;
        EXPECT_EQ(shown->second, device) << key;
    }
}

}  // namespace
}  // namespace korvo
