#pragma once
// Event channels from the process to the page. The page creates a channel and names it by number
// in a call; each message sent on it is stamped with the channel's next sequence number and
// delivered on the window's thread in that order. A channel belongs to the document that created
// it: once another document is loaded, its messages are dropped. The device events of the latest
// scan's channel are kept as well, so that a page loaded again after its renderer ended can show
// the list that was lost with it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/session/event_sink.hpp"
#include "shell/main_thread_queue.hpp"

namespace korvo::shell {

struct ChannelMessage {
    std::uint64_t channel = 0;
    std::uint64_t sequence = 0;  // 1 for a channel's first message
    std::string json;
};

// Hands one message to the page; runs on the window's thread.
using DeliverFunction = std::function<void(const ChannelMessage&)>;

struct ChannelState {
    std::mutex mutex;  // held while a message is numbered and queued, so queue order is number order
    std::uint64_t next_sequence = 1;
};

struct ChannelRegistry {
    std::mutex mutex;
    std::uint64_t document = 0;                                       // counts the documents loaded into the window
    std::map<std::uint64_t, std::shared_ptr<ChannelState>> channels;  // of the current document
    // Counts the sinks opened (each is a scan's); only the latest one's devices are kept, the
    // latest event per device key, since each event carries the whole device.
    std::uint64_t kept_scan = 0;
    std::map<std::string, DeviceEvent> kept_devices;
};

// A new document replaces the page: the old one's channels are gone.
void begin_document(ChannelRegistry& registry);

// The number of the document in the window now.
std::uint64_t current_document(ChannelRegistry& registry);

// The page passed these channels in a call.
void announce_channels(ChannelRegistry& registry, std::span<const std::uint64_t> ids);

// A sink for a channel the current document announced; nullopt for any other number. Opening one
// starts a new scan's kept devices.
std::optional<EventSink> open_channel(ChannelRegistry& registry, MainThreadQueue& queue, std::uint64_t id,
                                      DeliverFunction deliver);

// The latest scan's devices, as device events, to hand to a new document.
std::vector<DeviceEvent> kept_devices(ChannelRegistry& registry);

}  // namespace korvo::shell
