#pragma once
// A small site of simulated units for end-to-end scans: the scanner namespace (scan0, 10.77.0.1/24)
// joined to the units namespace (unit0, 10.77.0.10 to 10.77.0.30), where every unit has a web server
// on port 80 of its own address and, except for the old one, answers SSDP searches:
//
//   10.77.0.10        ORB "orb-a"   MAC 02:4B:37:00:00:0A (eth0),   firmware 1.4.2, OK
//   10.77.0.11        ORB "orb-b"   MAC 02:4B:37:00:00:0B (wlan0),  name T4R4, firmware 1.3.0, OK
//   10.77.0.12        Spire         MAC 02:4B:37:00:00:0C (eth0),   numeric firmware 2, OK
//   10.77.0.13 + .21  Spire         MAC 02:4B:37:00:00:0D (eth0),   firmware 3.1, OK, two addresses
//   10.77.0.14        starting ORB  MAC 02:4B:37:00:00:0E (apcli0), STARTING until make_ready()
//   10.77.0.15        old ORB       MAC 02:4B:37:00:00:0F (eth0),   no SSDP, no identity, model from
//                                   /description.xml, no status
//   10.77.0.16        another vendor's SSDP device, no web server
//
// The other addresses of the units' range refuse connections at once; addresses of the /24 above
// 10.77.0.30 belong to nobody, so connecting to them runs into the connect time-out.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "core/session/device.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/ssdp_units.hpp"

namespace korvo::testing {

inline constexpr Ipv4 site_scanner_address = make_ipv4(10, 77, 0, 1);
inline constexpr Ipv4 site_first_unit = make_ipv4(10, 77, 0, 10);
inline constexpr Ipv4 site_last_unit = make_ipv4(10, 77, 0, 30);
inline constexpr Ipv4 site_starting_unit = make_ipv4(10, 77, 0, 14);

struct UnitSite {
    LinkedNamespaces net;
    std::vector<std::unique_ptr<FakeUnit>> web;  // one per unit address, on port 80
    std::unique_ptr<SsdpSimulator> ssdp;

    // The starting unit has finished starting: it now answers as a ready ORB.
    void make_ready() const;
};

// How many SSDP searches the site's units have heard so far, from every sender.
std::size_t search_count(const UnitSite& site);

// Builds the site; nullptr (and a test failure) when the network or a server cannot be set up.
std::unique_ptr<UnitSite> start_unit_site();

// Pieces of a site, for sites of other shapes too.
// Gives the units' end these addresses, each with the prefix length given.
bool add_unit_addresses(const LinkedNamespaces& net, const std::vector<Ipv4>& addresses, int prefix = 24);
// A unit's web server on port 80 of its address in the units namespace; nullptr when it cannot start.
std::unique_ptr<FakeUnit> start_unit_web(const LinkedNamespaces& net, Ipv4 address);

// What a unit's web server answers.
struct UnitAnswers {
    std::string mac;                        // body of /api/mac, with the interface: "02:4B:37:00:00:0A (eth0)"
    std::optional<std::string> identity;    // body of /api/identity; absent: 500
    std::optional<std::string> model_name;  // modelName of /description.xml; absent: 404
    std::optional<std::string> status;      // body of /api/status; absent: 404
};
// start_unit_web, answering as `answers` says.
std::unique_ptr<FakeUnit> start_answering_unit(const LinkedNamespaces& net, Ipv4 address, const UnitAnswers& answers);

// The table a scan of the site should end with (the starting unit still starting), in table order:
// with the sweep of 10.77.0.10 to 10.77.0.30 every unit, without it the units that answer SSDP.
std::vector<Device> site_devices(bool with_sweep);

}  // namespace korvo::testing
