/*
 * Builds a small network of simulated units and the list of devices that matches it.
 * start_unit_site makes the linked namespaces, adds the addresses, starts a web server per row of
 * web_units and then one SSDP simulator; the addresses come first because the unit sockets are
 * bound to them. site_devices takes addresses, interfaces and server texts from the same rows,
 * while product, firmware and status are written out there by hand, so a change to a row may need
 * a change in both places.
 */
#include "support/unit_site.hpp"

#include <algorithm>

#include "core/probe/constants.hpp"

namespace korvo::testing {
namespace {

constexpr Ipv4 spire_second_address = make_ipv4(10, 77, 0, 21);
constexpr Ipv4 old_unit = make_ipv4(10, 77, 0, 15);
// Answers SSDP as a media renderer but has no row in web_units, so it gets no web server and no
// entry in site_devices.
constexpr Ipv4 foreign_device = make_ipv4(10, 77, 0, 16);

struct WebUnit {
    Ipv4 address;
    std::string mac;  // normal form
    std::string interface;
    std::optional<std::string> identity;     // body of /api/identity; absent: 500
    std::optional<std::string> model_name;   // modelName of /description.xml; absent: 404
    std::optional<std::string> status;       // body of /api/status; absent: 404
    std::optional<std::string> ssdp_server;  // SERVER of its SSDP answer; absent: no SSDP
};

// Some rows are spelled differently from their entry in site_devices, which lists T4R4 as an Orb,
// the status " ok " as "OK" and the number 2 as firmware "2".
std::vector<WebUnit> web_units() {
    return {
        {make_ipv4(10, 77, 0, 10), "02:4B:37:00:00:0A", "eth0", R"({"NAME":"ORB","VERSION":"1.4.2"})", std::nullopt,
         R"({"STATUS":"OK"})", "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2"},
        {make_ipv4(10, 77, 0, 11), "02:4B:37:00:00:0B", "wlan0", R"({"NAME":"T4R4","VERSION":"1.3.0"})", std::nullopt,
         R"({"STATUS":" ok "})", "Linux/4.14 UPnP/1.0 korvo37-orb/1.3.0"},
        {make_ipv4(10, 77, 0, 12), "02:4B:37:00:00:0C", "eth0", R"({"NAME":"Spire","VERSION":2})", std::nullopt,
         R"({"STATUS":"OK"})", "Linux/5.4 UPnP/1.0 korvo37-spire/2"},
        {make_ipv4(10, 77, 0, 13), "02:4B:37:00:00:0D", "eth0", R"({"NAME":"SPIRE","VERSION":"3.1"})", std::nullopt,
         R"({"STATUS":"OK"})", "Linux/5.4 UPnP/1.0 korvo37-spire/3.1"},
        {spire_second_address, "02:4B:37:00:00:0D", "eth0", R"({"NAME":"SPIRE","VERSION":"3.1"})", std::nullopt,
         R"({"STATUS":"OK"})", "Linux/5.4 UPnP/1.0 korvo37-spire/3.1"},
        {site_starting_unit, "02:4B:37:00:00:0E", "apcli0", R"({"NAME":"STARTING"})", "Omnilink Relay Base",
         std::nullopt, "Linux/4.14 UPnP/1.0 korvo37-orb/1.5.0"},
        {old_unit, "02:4B:37:00:00:0F", "eth0", std::nullopt, "Omnilink Relay Base", std::nullopt, std::nullopt},
    };
}

std::string description(const std::string& model_name) {
    return "<?xml version=\"1.0\"?><root><device><modelName>" + model_name + "</modelName></device></root>";
}

// "02:4B:37:00:00:0A" becomes "024B3700000A", the twelve digits unit_usn takes.
std::string mac_digits(std::string mac) {
    std::erase(mac, ':');
    return mac;
}

// Without a sweep only rows with an SSDP server text count, so 02:4B:37:00:00:0F, which has none,
// gives nullopt. Addresses and interfaces are gathered in table order, while server comes from the
// last matching row.
std::optional<Device> site_device(const std::vector<WebUnit>& units, const std::string& mac, bool with_sweep) {
    Device device{.key = mac, .mac = parse_mac(mac)};
    for (const auto& unit : units) {
        if (unit.mac != mac || (!with_sweep && !unit.ssdp_server)) {
            continue;
        }
        device.ips.push_back(unit.address);
        device.interfaces.emplace_back(unit.interface);
        device.interface = device.interfaces.front();
        device.by_discovery = unit.ssdp_server.has_value();
        device.server = unit.ssdp_server;
        device.by_sweep = with_sweep;
    }
    if (device.ips.empty()) {
        return std::nullopt;
    }
    return device;
}

}  // namespace

// The identity set here names version 1.5.0, the one the unit's SSDP server text carries from the
// start.
void UnitSite::make_ready() const {
    for (const auto& unit : web) {
        if (unit->address() == site_starting_unit) {
            unit->answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.5.0"})"));
            unit->answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
        }
    }
}

// Two sockets that sent three searches each give 6. site.ssdp must be set, as it is in a site from
// start_unit_site.
std::size_t search_count(const UnitSite& site) {
    std::size_t count = 0;
    for (const auto& [sender, searches] : site.ssdp->searches_by_sender()) {
        count += static_cast<std::size_t>(searches);
    }
    return count;
}

bool add_unit_addresses(const LinkedNamespaces& net, const std::vector<Ipv4>& addresses, int prefix) {
    // One batch for all: each separate `ip` call costs tens of milliseconds.
    std::string batch;
    for (const auto address : addresses) {
        batch += "addr add " + format_ipv4(address) + "/" + std::to_string(prefix) + " dev " +
                 LinkedNamespaces::units_interface + "\n";
    }
    // printf takes the batch as its format, which works because these lines hold no percent sign,
    // backslash or quote. The status run_shell sees is that of ip, the last command in the pipe.
    return run_shell("printf '" + batch + "' | ip -n " + net.units.name + " -batch -");
}

std::unique_ptr<FakeUnit> start_unit_web(const LinkedNamespaces& net, Ipv4 address) {
    // Sockets that the constructor opens belong to the units namespace, because it runs on a
    // thread inside it. If the thread cannot enter, run_in returns a null pointer, which
    // start_answering_unit checks for.
    return run_in(net.units, [address] {
        return std::make_unique<FakeUnit>(FakeUnitOptions{.address = address, .port = probe::port});
    });
}

std::unique_ptr<FakeUnit> start_answering_unit(const LinkedNamespaces& net, Ipv4 address, const UnitAnswers& answers) {
    auto server = start_unit_web(net, address);
    if (!server) {
        return nullptr;
    }
    server->answer(std::string(paths::mac), http_answer(200, answers.mac));
    server->answer(std::string(paths::identity),
                   answers.identity ? http_answer(200, *answers.identity) : http_answer(500, ""));
    // An absent model name or status gets no answer set, unlike an absent identity, which is
    // answered with a 500.
    if (answers.model_name) {
        server->answer(std::string(paths::description), http_answer(200, description(*answers.model_name)));
    }
    if (answers.status) {
        server->answer(std::string(paths::status), http_answer(200, *answers.status));
    }
    return server;
}

std::unique_ptr<UnitSite> start_unit_site() {
    auto net = create_linked_namespaces();
    if (!net || !net->add_scanner_address(format_ipv4(site_scanner_address) + "/24")) {
        return nullptr;
    }
    std::vector<Ipv4> addresses;
    for (auto address = site_first_unit.value; address <= site_last_unit.value; ++address) {
        addresses.push_back(Ipv4{address});
    }
    if (!add_unit_addresses(*net, addresses)) {
        return nullptr;
    }
    auto site = std::make_unique<UnitSite>();
    site->net = std::move(*net);

    std::vector<SimulatedUnit> ssdp_units;
    for (const auto& unit : web_units()) {
        // The MAC answer carries the interface in brackets, as in "02:4B:37:00:00:0A (eth0)".
        auto server =
            start_answering_unit(site->net, unit.address,
                                 {unit.mac + " (" + unit.interface + ")", unit.identity, unit.model_name, unit.status});
        if (!server) {
            return nullptr;
        }
        site->web.push_back(std::move(server));
        if (unit.ssdp_server) {
            ssdp_units.push_back(korvo_unit(unit.address, mac_digits(unit.mac), *unit.ssdp_server));
        }
    }
    ssdp_units.push_back(SimulatedUnit{foreign_device, {foreign_response(format_ipv4(foreign_device))}});
    site->ssdp = SsdpSimulator::start(site->net.units, site_first_unit, std::move(ssdp_units));
    if (!site->ssdp) {
        return nullptr;
    }
    return site;
}

std::vector<Device> site_devices(bool with_sweep) {
    const auto units = web_units();
    std::vector<Device> devices;
    const auto add = [&](const std::string& mac, Product product, std::optional<std::string> firmware,
                         std::optional<std::string> status, bool starting) {
        // A MAC that site_device leaves out adds nothing, so the list has six entries with a sweep
        // and five without.
        auto device = site_device(units, mac, with_sweep);
        if (device) {
            device->product = product;
            device->firmware = std::move(firmware);
            device->status = std::move(status);
            device->starting = starting;
            devices.push_back(std::move(*device));
        }
    };
    add("02:4B:37:00:00:0A", Product::Orb, "1.4.2", "OK", false);
    add("02:4B:37:00:00:0B", Product::Orb, "1.3.0", "OK", false);
    add("02:4B:37:00:00:0C", Product::Spire, "2", "OK", false);
    add("02:4B:37:00:00:0D", Product::Spire, "3.1", "OK", false);
    // The server text of this unit names 1.5.0, yet it is listed without firmware, as its identity
    // says only STARTING.
    add("02:4B:37:00:00:0E", Product::Orb, std::nullopt, std::nullopt, true);
    add("02:4B:37:00:00:0F", Product::Orb, std::nullopt, std::nullopt, false);
    return devices;
}

}  // namespace korvo::testing
