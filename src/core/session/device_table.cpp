/*
 * Keeps the units of a scan and turns each change into the events a front end needs to follow it.
 * A report of an address first goes through mark_found, which tells whether the unit there is
 * already known well enough; what identification learns is then merged, and mark_answering_slowly
 * can store a bare MAC answer before that. Two maps must agree: by_ip_ gives the key of the entry
 * holding an address, and that key must exist in devices_, or the lookups with at() throw. Nothing
 * here locks, so calls that change the table must not overlap.
 */
#include "core/session/device_table.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/common/ipv4.hpp"

namespace korvo {

namespace {

// Returns a reference, so that callers can both test the flag and set it.
bool& flag_for(Device& device, FindSource source) {
    return source == FindSource::Discovery ? device.by_discovery : device.by_sweep;
}

void set_flags(Device& device, const std::set<FindSource>& sources) {
    for (const FindSource source : sources) {
        flag_for(device, source) = true;
    }
}

// Adds the address in order, keeping its interface beside it; the index of the address.
std::size_t insert_address(Device& device, Ipv4 address) {
    const auto at = std::lower_bound(device.ips.begin(), device.ips.end(), address);
    if (at != device.ips.end() && *at == address) {
        return static_cast<std::size_t>(at - device.ips.begin());
    }
    // Both lists must have the same length before the insertion, or the index could lie beyond the
    // end of interfaces.
    device.interfaces.resize(device.ips.size());
    // Taken before the insertion, which invalidates the iterator.
    const auto index = at - device.ips.begin();
    device.ips.insert(at, address);
    device.interfaces.insert(device.interfaces.begin() + index, std::nullopt);
    return static_cast<std::size_t>(index);
}

void remove_address(Device& device, Ipv4 address) {
    const auto known = std::find(device.ips.begin(), device.ips.end(), address);
    if (known == device.ips.end()) {
        return;
    }
    device.interfaces.resize(device.ips.size());
    // The interface goes first, because its position is worked out from an iterator that erasing
    // the address invalidates.
    device.interfaces.erase(device.interfaces.begin() + (known - device.ips.begin()));
    device.ips.erase(known);
}

// What identification told of the way to a unit that gave no MAC answer, and how its page failed.
void set_reach(Device& device, const UnitIdentity& identity) {
    device.unreachable = identity.unreachable;
    device.network = identity.network;
    device.http_error = identity.http_error;
}

// The SERVER text is kept as last heard; an identification that was told none leaves it.
void set_server(Device& device, const UnitIdentity& identity) {
    if (identity.server) {
        device.server = identity.server;
    }
}

}  // namespace

// Gives a ready mark when the address belongs to a reachable, started unit with a MAC and no new
// MAC was heard there. Such a mark carries an event only if this source is the first of its kind
// to report the unit or the SERVER text changed. Otherwise the mark is empty and the heard MAC is
// remembered.
FoundMark DeviceTable::mark_found(Ipv4 ip, FindSource source, const std::optional<Mac>& heard_mac,
                                  const std::optional<std::string>& server) {
    if (const auto known = by_ip_.find(ip); known != by_ip_.end()) {
        Device& device = devices_.at(known->second);
        if (device.mac && !device.starting && !device.unreachable && !heard_mac_is_new(ip, *device.mac, heard_mac)) {
            FoundMark mark{.ready = true};
            bool& flag = flag_for(device, source);
            const bool new_server = server && device.server != server;
            if (!flag || new_server) {
                flag = true;
                if (new_server) {
                    device.server = server;
                }
                mark.events.push_back(DeviceEvent{device, std::nullopt});
            }
            return mark;
        }
    }
    // Remembered so that one differing MAC does not deny the ready mark for ever: if the unit at
    // the address is A and B is heard, the first report is not ready, but the next one with B can
    // be.
    if (heard_mac) {
        heard_macs_[ip] = *heard_mac;
    }
    return {};
}

// A MAC heard at an address is new when it is neither the MAC of the unit there nor the one heard
// when the address was last sent to identification.
bool DeviceTable::heard_mac_is_new(Ipv4 ip, Mac unit_mac, const std::optional<Mac>& heard_mac) const {
    if (!heard_mac || *heard_mac == unit_mac) {
        return false;
    }
    const auto before = heard_macs_.find(ip);
    return before == heard_macs_.end() || before->second != *heard_mac;
}

// An address already held keeps its entry, even one without a MAC or with another; only merge
// moves addresses between entries. A free address goes to the entry of the answered MAC, which is
// created if needed.
std::vector<DeviceEvent> DeviceTable::mark_answering_slowly(Ipv4 ip, const MacAnswer& answer,
                                                            const std::set<FindSource>& sources) {
    const auto held = by_ip_.find(ip);
    const std::string key = held != by_ip_.end() ? held->second : format_mac(answer.mac);
    auto entry = devices_.find(key);
    std::optional<Device> before;
    if (entry == devices_.end()) {
        entry = devices_.emplace(key, Device{.key = key, .mac = answer.mac}).first;
    } else {
        before = entry->second;
    }
    Device& device = entry->second;
    if (held == by_ip_.end()) {
        const std::size_t index = insert_address(device, ip);
        if (answer.interface) {
            device.interfaces[index] = answer.interface;
            device.interface = answer.interface;
        }
        by_ip_[ip] = key;
    }
    set_flags(device, sources);
    device.answering_slowly = true;
    // A new entry has no earlier state to compare with and is therefore always sent.
    if (before && device == *before) {
        return {};
    }
    return {DeviceEvent{device, std::nullopt}};
}

std::vector<DeviceEvent> DeviceTable::merge(Ipv4 ip, const UnitIdentity& identity,
                                            const std::set<FindSource>& sources) {
    std::vector<DeviceEvent> events;
    if (identity.mac) {
        merge_with_mac(ip, identity, sources, events);
    } else {
        merge_without_mac(ip, identity, sources, events);
    }
    return events;
}

// Merges an identity without a MAC: a new "ip:" entry, or flags and an undecided product on the
// entry the address already belongs to.
void DeviceTable::merge_without_mac(Ipv4 address, const UnitIdentity& identity, const std::set<FindSource>& sources,
                                    std::vector<DeviceEvent>& events) {
    const auto known = by_ip_.find(address);
    if (known == by_ip_.end()) {
        Device device;
        device.key = "ip:" + format_ipv4(address);
        device.ips = {address};
        device.interfaces = {std::nullopt};
        device.product = identity.product;
        device.firmware = identity.firmware;
        device.starting = true;
        set_reach(device, identity);
        set_server(device, identity);
        set_flags(device, sources);
        by_ip_[address] = device.key;
        // The event takes its copy before the device is moved into the table.
        events.push_back(DeviceEvent{device, std::nullopt});
        devices_[device.key] = std::move(device);
        return;
    }
    Device& device = devices_.at(known->second);
    // Compared at the end, so that an identification that changed nothing sends no event.
    const Device before = device;
    set_flags(device, sources);
    // A product already known is kept, since an answer without a MAC may only fill a gap.
    if (device.product == Product::Unknown) {
        device.product = identity.product;
    }
    set_server(device, identity);
    device.answering_slowly = false;
    // A unit not yet ready learns whether it is within reach; a ready one answered at another address.
    if (!device.mac || device.starting || device.unreachable) {
        device.starting = true;
        set_reach(device, identity);
    }
    if (device != before) {
        events.push_back(DeviceEvent{device, std::nullopt});
    }
}

// Stores the identity under its MAC and moves the address there if another entry held it. That can
// give two events, the entry that lost the address first, so that a list applying them in order
// never shows the address under both units.
void DeviceTable::merge_with_mac(Ipv4 address, const UnitIdentity& identity, const std::set<FindSource>& sources,
                                 std::vector<DeviceEvent>& events) {
    const Mac mac = *identity.mac;
    const std::string key = format_mac(mac);
    std::optional<std::string> replaced;
    bool carried_discovery = false;
    bool carried_sweep = false;

    const auto known = by_ip_.find(address);
    if (known != by_ip_.end() && known->second != key) {
        const std::string old_key = known->second;
        // Taken out of the map first, so that the entry disappears unless it is put back below.
        auto node = devices_.extract(old_key);
        Device& old = node.mapped();
        remove_address(old, address);
        // An entry without a MAC was this same unit before it gave one, so its sources are carried
        // over. An entry with a MAC is a different unit and keeps its own.
        if (!old.mac) {
            carried_discovery = old.by_discovery;
            carried_sweep = old.by_sweep;
        }
        // If A holds .5 and .6 and B answers at .5, A stays with .6 and is sent as changed. If A
        // held only .5, it is dropped and named in B's event as replaced.
        if (!old.mac || old.ips.empty()) {
            replaced = old_key;  // the entry is gone; the address moves to the new one below
        } else {
            events.push_back(DeviceEvent{old, std::nullopt});
            devices_.insert(std::move(node));
        }
    }

    std::optional<Device> before;
    auto entry = devices_.find(key);
    if (entry == devices_.end()) {
        Device device;
        device.key = key;
        device.mac = mac;
        entry = devices_.emplace(key, std::move(device)).first;
    } else {
        before = entry->second;
    }
    Device& device = entry->second;
    const std::size_t index = insert_address(device, address);
    if (identity.interface) {
        device.interfaces[index] = identity.interface;
        device.interface = identity.interface;
    }
    // An unknown product or absent firmware leaves the earlier value, while status and starting
    // below are overwritten each time, as they describe the unit's present state.
    if (identity.product != Product::Unknown) {
        device.product = identity.product;
    }
    if (identity.firmware) {
        device.firmware = identity.firmware;
    }
    device.status = identity.status;
    device.starting = identity.starting;
    set_reach(device, identity);
    set_server(device, identity);
    device.answering_slowly = false;
    device.by_discovery = device.by_discovery || carried_discovery;
    device.by_sweep = device.by_sweep || carried_sweep;
    set_flags(device, sources);
    // Only now does the address point to the new key, ending any link to the entry that held it
    // before.
    by_ip_[address] = key;

    // A replaced entry must be announced in any case, or a front end would keep listing its old
    // key.
    if (replaced || !before || device != *before) {
        events.push_back(DeviceEvent{device, replaced});
    }
}

}  // namespace korvo
