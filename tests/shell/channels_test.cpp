#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/channels.hpp"
#include "shell/large_stack_thread.hpp"
#include "shell/main_thread_queue.hpp"

#include <pthread.h>
#ifdef _WIN32
// After the shell's headers: windows.h defines `interface`, a field name in the core.
#include <windows.h>
#endif

namespace korvo::shell {
namespace {

// A queue whose wake only counts; the test drains by hand, as the window's loop would.
struct CountingQueue {
    MainThreadQueue queue;
    std::atomic<int> wakes{0};
    CountingQueue() {
        queue.wake = [this] { ++wakes; };
    }
};

TEST(MainThreadQueue, RunsItemsInPostOrderAndWakesOncePerBatch) {
    CountingQueue q;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        post(q.queue, [&ran, i] { ran.push_back(i); });
    }
    EXPECT_EQ(q.wakes, 1);
    EXPECT_TRUE(ran.empty());  // nothing runs until the loop drains
    drain(q.queue);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    // Work posted while draining goes to the next batch, after a fresh wake.
    post(q.queue, [&] {
        ran.push_back(3);
        post(q.queue, [&ran] { ran.push_back(5); });
    });
    post(q.queue, [&ran] { ran.push_back(4); });
    drain(q.queue);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(q.wakes, 3);
    drain(q.queue);
    EXPECT_EQ(ran.back(), 5);
}

TEST(Channels, NumbersEachMessageAndDeliversInSendOrderAcrossThreads) {
    CountingQueue q;
    ChannelRegistry registry;
    begin_document(registry);
    const std::uint64_t ids[] = {7};
    announce_channels(registry, ids);
    std::vector<ChannelMessage> delivered;
    auto sink = open_channel(registry, q.queue, 7, [&delivered](const ChannelMessage& m) { delivered.push_back(m); });
    ASSERT_TRUE(sink.has_value());

    constexpr int threads = 4;
    constexpr int per_thread = 250;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&sink, t] {
            for (int i = 0; i < per_thread; ++i) {
                sink->send(ProgressEvent{.scanned = static_cast<std::uint32_t>(t * per_thread + i)});
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    drain(q.queue);
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(threads * per_thread));
    std::vector<int> last_of_thread(threads, -1);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].channel, 7u);
        EXPECT_EQ(delivered[i].sequence, i + 1) << "queue order must be sequence order";
        const int scanned = nlohmann::json::parse(delivered[i].json)["scanned"];
        auto& last = last_of_thread[scanned / per_thread];
        EXPECT_GT(scanned, last) << "one sender's messages keep their order";
        last = scanned;
    }
}

TEST(Channels, OnlyChannelsTheCurrentPagePassedCanBeOpened) {
    CountingQueue q;
    ChannelRegistry registry;
    begin_document(registry);
    const std::uint64_t ids[] = {1, 2};
    announce_channels(registry, ids);
    auto ignore = [](const ChannelMessage&) {};
    EXPECT_TRUE(open_channel(registry, q.queue, 2, ignore).has_value());
    EXPECT_FALSE(open_channel(registry, q.queue, 3, ignore).has_value());
    begin_document(registry);  // a reload: the page's channels are gone
    EXPECT_FALSE(open_channel(registry, q.queue, 1, ignore).has_value());
}

TEST(Channels, TwoSendersOnOneChannelShareItsNumbering) {
    CountingQueue q;
    ChannelRegistry registry;
    const std::uint64_t ids[] = {4};
    announce_channels(registry, ids);
    std::vector<std::uint64_t> sequences;
    auto record = [&sequences](const ChannelMessage& m) { sequences.push_back(m.sequence); };
    auto first = open_channel(registry, q.queue, 4, record);
    announce_channels(registry, ids);  // passed again in a later call
    auto second = open_channel(registry, q.queue, 4, record);
    first->send(ListenEndedEvent{});
    second->send(ListenEndedEvent{});
    first->send(ListenEndedEvent{});
    drain(q.queue);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(Channels, MessagesOfAReplacedDocumentAreDropped) {
    CountingQueue q;
    ChannelRegistry registry;
    begin_document(registry);
    const std::uint64_t ids[] = {1};
    announce_channels(registry, ids);
    int delivered = 0;
    auto sink = open_channel(registry, q.queue, 1, [&delivered](const ChannelMessage&) { ++delivered; });
    sink->send(ProgressEvent{});
    drain(q.queue);
    EXPECT_EQ(delivered, 1);
    sink->send(ProgressEvent{});  // queued before the reload ...
    begin_document(registry);
    announce_channels(registry, ids);  // ... and the new page has a channel 1 of its own
    sink->send(ProgressEvent{});
    drain(q.queue);
    EXPECT_EQ(delivered, 1);
}

TEST(Channels, TextThatIsNoValidUtf8IsReplacedNotFatal) {
    CountingQueue q;
    ChannelRegistry registry;
    const std::uint64_t ids[] = {1};
    announce_channels(registry, ids);
    std::string json;
    auto sink = open_channel(registry, q.queue, 1, [&json](const ChannelMessage& m) { json = m.json; });
    sink->send(
        DeviceEvent{Device{.key = "ip:10.0.0.5", .ips = {make_ipv4(10, 0, 0, 5)}, .status = "O\xFFK"}, std::nullopt});
    drain(q.queue);
    EXPECT_NE(json.find("\"status\":\"O\xEF\xBF\xBDK\""), std::string::npos) << json;
}

DeviceEvent device_event(const std::string& key, std::string status, std::optional<std::string> replaces = {}) {
    return DeviceEvent{Device{.key = key, .status = std::move(status)}, std::move(replaces)};
}

std::vector<std::string> kept_keys_and_status(ChannelRegistry& registry) {
    std::vector<std::string> kept;
    for (const auto& event : kept_devices(registry)) {
        EXPECT_FALSE(event.replaces.has_value());  // the new document's list is empty: nothing to replace
        kept.push_back(event.device.key + "=" + event.device.status.value_or(""));
    }
    return kept;
}

// A renderer that ends takes the list with it; the shell keeps the latest scan's devices, each
// once as last sent, across a new document, and forgets them when another scan starts.
TEST(Channels, KeepTheLatestScansDevicesAcrossDocuments) {
    CountingQueue q;
    ChannelRegistry registry;
    begin_document(registry);
    const std::uint64_t ids[] = {1, 2};
    announce_channels(registry, ids);
    auto ignore = [](const ChannelMessage&) {};
    auto first = open_channel(registry, q.queue, 1, ignore);
    first->send(device_event("ip:10.0.0.9", "Identifying"));
    first->send(ProgressEvent{.scanned = 3, .total = 254});
    first->send(device_event("aa:bb:cc:00:00:01", "OK"));
    first->send(device_event("ip:10.0.0.9", "Unreachable"));                    // sent again: the latest counts
    first->send(device_event("aa:bb:cc:00:00:02", "OK", "ip:10.0.0.9"));        // takes that entry's place
    first->send(device_event("aa:bb:cc:00:00:01", "OK", "aa:bb:cc:00:00:01"));  // replaces itself
    first->send(ListenEndedEvent{});
    EXPECT_EQ(kept_keys_and_status(registry),
              (std::vector<std::string>{"aa:bb:cc:00:00:01=OK", "aa:bb:cc:00:00:02=OK"}));

    begin_document(registry);                              // the renderer ended and the page was loaded again
    first->send(device_event("aa:bb:cc:00:00:03", "OK"));  // the scan goes on meanwhile
    EXPECT_EQ(kept_keys_and_status(registry).size(), 3u);

    announce_channels(registry, ids);
    auto second = open_channel(registry, q.queue, 2, ignore);  // a new scan: the old list is gone
    EXPECT_TRUE(kept_devices(registry).empty());
    first->send(device_event("aa:bb:cc:00:00:04", "OK"));  // late events of the old scan stay out
    second->send(device_event("ip:10.0.0.7", "OK"));
    EXPECT_EQ(kept_keys_and_status(registry), (std::vector<std::string>{"ip:10.0.0.7=OK"}));
}

std::size_t own_stack_size() {
#ifdef _WIN32
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);  // the whole reserved stack
    return high - low;
#else
    std::size_t stack = 0;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return stack;
#endif
}

TEST(LargeStackThread, RunsTheWorkOnAThreadWithTheAskedStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    const auto caller = pthread_self();
    ASSERT_TRUE(run_on_thread_with_stack(8u << 20, [&] {
        other_thread = pthread_equal(pthread_self(), caller) == 0;
        stack = own_stack_size();
    }));
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u << 20);

#ifndef _WIN32  // Windows rounds any stack size up rather than refusing it
    bool ran = false;
    EXPECT_FALSE(run_on_thread_with_stack(1, [&ran] { ran = true; }));  // below the system's minimum
    EXPECT_FALSE(ran);
#endif
}

}  // namespace
}  // namespace korvo::shell
