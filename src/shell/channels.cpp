/*
 * Numbers scan events for the page and remembers the latest scan's devices. A channel must be
 * announced before open_channel gives a sink for it; the sink then stores device events, turns
 * each event into JSON, numbers it and posts its delivery to the window's queue. The registry's
 * mutex guards the document, the channel map and the kept devices, while each channel's own mutex
 * guards its numbering.
 */
#include "shell/channels.hpp"

#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/commands/scan_event_json.hpp"

namespace korvo::shell {
namespace {

// An event that replaces an entry takes its place: the entry is gone from the list.
void keep_device(ChannelRegistry& registry, std::uint64_t scan, const DeviceEvent& event) {
    std::lock_guard lock(registry.mutex);
    if (registry.kept_scan != scan) {
        return;  // a later scan has started
    }
    // If B replaces A, A is erased here and B stored below. An event that replaces its own key
    // needs no erasing, as the assignment overwrites it.
    if (event.replaces && *event.replaces != event.device.key) {
        registry.kept_devices.erase(*event.replaces);
    }
    registry.kept_devices.insert_or_assign(event.device.key, DeviceEvent{.device = event.device});
}

}  // namespace

std::uint64_t current_document(ChannelRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    return registry.document;
}

void begin_document(ChannelRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    // The number and the map change under one lock, so no sink opens with an old channel and the
    // new number. The kept devices stay, for the new document to show.
    ++registry.document;
    registry.channels.clear();
}

void announce_channels(ChannelRegistry& registry, std::span<const std::uint64_t> ids) {
    std::lock_guard lock(registry.mutex);
    for (const auto id : ids) {
        auto& state = registry.channels[id];
        // Only a new id gets a state; a channel passed again keeps its numbering.
        if (!state) {
            state = std::make_shared<ChannelState>();
        }
    }
}

std::optional<EventSink> open_channel(ChannelRegistry& registry, MainThreadQueue& queue, std::uint64_t id,
                                      DeliverFunction deliver) {
    std::shared_ptr<ChannelState> state;
    std::uint64_t document = 0;
    std::uint64_t scan = 0;
    {
        std::lock_guard lock(registry.mutex);
        const auto found = registry.channels.find(id);
        if (found == registry.channels.end()) {
            return std::nullopt;
        }
        state = found->second;
        document = registry.document;
        scan = ++registry.kept_scan;
        registry.kept_devices.clear();
    }
    // The sink keeps the registry and queue by reference, so both must outlive it. Its shared
    // state keeps the numbering alive after begin_document clears the map.
    auto send = [&registry, &queue, id, document, scan, state = std::move(state),
                 deliver = std::move(deliver)](const ScanEvent& event) {
        if (const auto* device = std::get_if<DeviceEvent>(&event)) {
            keep_device(registry, scan, *device);
        }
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

// Returns copies in the order of the device keys, not of arrival.
std::vector<DeviceEvent> kept_devices(ChannelRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    std::vector<DeviceEvent> devices;
    devices.reserve(registry.kept_devices.size());
    for (const auto& [key, event] : registry.kept_devices) {
        devices.push_back(event);
    }
    return devices;
}

}  // namespace korvo::shell
