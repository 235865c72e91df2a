#include "shell/channels.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/commands/scan_event_json.hpp"

namespace korvo::shell {

std::uint64_t current_document(ChannelRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    return registry.document;
}

void begin_document(ChannelRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    ++registry.document;
    registry.channels.clear();
}

void announce_channels(ChannelRegistry& registry, std::span<const std::uint64_t> ids) {
    std::lock_guard lock(registry.mutex);
    for (const auto id : ids) {
        auto& state = registry.channels[id];
        if (!state) {
            state = std::make_shared<ChannelState>();
        }
    }
}

std::optional<EventSink> open_channel(ChannelRegistry& registry, MainThreadQueue& queue, std::uint64_t id,
                                      DeliverFunction deliver) {
    std::shared_ptr<ChannelState> state;
    std::uint64_t document = 0;
    {
        std::lock_guard lock(registry.mutex);
        const auto found = registry.channels.find(id);
        if (found == registry.channels.end()) {
            return std::nullopt;
        }
        state = found->second;
        document = registry.document;
    }
    auto send = [&registry, &queue, id, document, state = std::move(state),
                 deliver = std::move(deliver)](const ScanEvent& event) {
        ChannelMessage numbered{
            .channel = id,
            .json = nlohmann::ordered_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
        std::lock_guard lock(state->mutex);
        numbered.sequence = state->next_sequence++;
        post(queue, [&registry, document, deliver, numbered = std::move(numbered)] {
            if (current_document(registry) == document) {
                deliver(numbered);
            }
        });
    };
    return EventSink{.send = std::move(send)};
}

}  // namespace korvo::shell
