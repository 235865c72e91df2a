#pragma once
// The device table of one scan as a plain value: the rules that merge what identifications tell
// into entries, each change returned as the events it causes. No locks and no I/O: the session
// serialises access to it.

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/identify/identify_unit.hpp"
#include "core/session/device.hpp"
#include "core/session/scan_event.hpp"

namespace korvo {

// What a report of an address does to the table before any identification.
struct FoundMark {
    bool ready = false;  // a ready unit (MAC known, not starting) still holds the address: no identification
    std::vector<DeviceEvent> events;
};

class DeviceTable {
public:
    // For a ready unit, sets the source's flag and returns the event when that changed it;
    // otherwise the address is to be identified and nothing changes. heard_mac is the MAC the
    // report itself carries (a unit's SSDP answer names one): when it differs from the ready
    // unit's MAC, another unit may have taken the address over, so it is identified again, once
    // per MAC heard there, since a unit may announce a MAC other than the one it answers with.
    // A SERVER text the report carries is kept on the ready unit as last heard.
    FoundMark mark_found(Ipv4 ip, FindSource source, const std::optional<Mac>& heard_mac = std::nullopt,
                         const std::optional<std::string>& server = std::nullopt);

    // Merges the identity of ip, found by sources, and returns the events it causes in order.
    std::vector<DeviceEvent> merge(Ipv4 ip, const UnitIdentity& identity, const std::set<FindSource>& sources);

    // Reports a unit whose identification still runs while the scan answers, from what is known:
    // the address and its MAC answer. It is marked answering slowly until its merge. The address's
    // entry, when it has one, only gains the mark and the flags. Returns the event of the change.
    std::vector<DeviceEvent> mark_answering_slowly(Ipv4 ip, const MacAnswer& answer,
                                                   const std::set<FindSource>& sources);

    const std::unordered_map<std::string, Device>& devices() const { return devices_; }  // by key
    const std::unordered_map<Ipv4, std::string>& by_ip() const { return by_ip_; }        // address -> key

private:
    bool heard_mac_is_new(Ipv4 ip, Mac unit_mac, const std::optional<Mac>& heard_mac) const;
    void merge_without_mac(Ipv4 ip, const UnitIdentity& identity, const std::set<FindSource>& sources,
                           std::vector<DeviceEvent>& events);
    void merge_with_mac(Ipv4 ip, const UnitIdentity& identity, const std::set<FindSource>& sources,
                        std::vector<DeviceEvent>& events);

    std::unordered_map<std::string, Device> devices_;
    std::unordered_map<Ipv4, std::string> by_ip_;
    // address -> MAC carried by the last report that sent it to identification
    std::unordered_map<Ipv4, Mac> heard_macs_;
};

}  // namespace korvo
