#pragma once
// Event channels from the process to the page. The page creates a channel and names it by number
// in a call; each message sent on it is stamped with the channel's next sequence number and
// delivered on the window's thread in that order. A channel belongs to the document that created
// it: once another document is loaded, its messages are dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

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
};

// A new document replaces the page: the old one's channels are gone.
void begin_document(ChannelRegistry& registry);

// The number of the document in the window now.
std::uint64_t current_document(ChannelRegistry& registry);

// The page passed these channels in a call.
void announce_channels(ChannelRegistry& registry, std::span<const std::uint64_t> ids);

// A sink for a channel the current document announced; nullopt for any other number.
std::optional<EventSink> open_channel(ChannelRegistry& registry, MainThreadQueue& queue, std::uint64_t id,
                                      DeliverFunction deliver);

}  // namespace korvo::shell
