/*
 * Turns a scan event into a JSON object whose type member tells the reader which members follow.
 * to_json visits the variant with EventWriter, and a new kind of event does not compile until it
 * has an overload there.
 */
#include "core/commands/scan_event_json.hpp"

#include "base/common/optional_json.hpp"
#include "core/commands/device_json.hpp"

namespace korvo {

namespace {

struct EventWriter {
    nlohmann::ordered_json operator()(const ProgressEvent& progress) const {
        nlohmann::ordered_json out;
        out["type"] = "progress";
        out["scanned"] = progress.scanned;
        out["total"] = progress.total;
        // Set as an array first, so that no waiting addresses gives [] and not null.
        out["waiting"] = nlohmann::ordered_json::array();
        for (const Ipv4 address : progress.waiting) {
            out["waiting"].push_back(format_ipv4(address));
        }
        return out;
    }
    nlohmann::ordered_json operator()(const DeviceEvent& change) const {
        nlohmann::ordered_json out;
        out["type"] = "device";
        out["device"] = change.device;
        out["replaces"] = change.replaces;
        return out;
    }
    nlohmann::ordered_json operator()(const ListenEndedEvent&) const {
        nlohmann::ordered_json out;
        out["type"] = "listenEnded";
        // A constant: nothing is read from the event.
        out["timedOut"] = true;
        return out;
    }
};

}  // namespace

void to_json(nlohmann::ordered_json& out, const ScanEvent& event) {
    out = std::visit(EventWriter{}, event);
}

}  // namespace korvo
