/*
 * Turns one scan event into a JSON object: std::visit picks the EventWriter overload for the
 * alternative held, and each writes its type first, where ordered_json keeps it.
 */
#include "core/session/scan_event.hpp"

#include "base/common/optional_json.hpp"

namespace korvo {

namespace {

struct EventWriter {
    nlohmann::ordered_json operator()(const ProgressEvent& progress) const {
        nlohmann::ordered_json out;
        out["type"] = "progress";
        out["scanned"] = progress.scanned;
        out["total"] = progress.total;
        // Made an array before the loop, so that no waiting address gives [] rather than null.
        out["waiting"] = nlohmann::ordered_json::array();
        for (const Ipv4 address : progress.waiting) {
            out["waiting"].push_back(format_ipv4(address));
        }
        return out;
    }
    nlohmann::ordered_json operator()(const DeviceEvent& change) const {
        nlohmann::ordered_json out;
        out["type"] = "device";
        out["device"] = to_json(change.device);
        out["replaces"] = change.replaces;
        return out;
    }
    nlohmann::ordered_json operator()(const ListenEndedEvent&) const {
        nlohmann::ordered_json out;
        out["type"] = "listenEnded";
        out["timedOut"] = true;
        return out;
    }
};

}  // namespace

nlohmann::ordered_json to_json(const ScanEvent& event) {
    // An alternative added to ScanEvent needs its own overload in EventWriter, or this does not
    // compile.
    return std::visit(EventWriter{}, event);
}

}  // namespace korvo
