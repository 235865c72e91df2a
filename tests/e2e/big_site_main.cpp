// korvo_big_site: a site of 252 simulated units, every address of a /24 but the scanner's and the
// last, for the test that counts the rows the real window shows of a big site. Most units are ready
// ORBs and Spires on a few firmware versions; some report a fault, some are still starting. Only the
// sweep finds them (none answers SSDP). It prints one line for the test:
//
//   site <scanner namespace> <scanner address> <first unit address> <last unit address>
//
// Then it keeps the site up until its standard input closes or it gets SIGTERM or SIGINT, and
// deletes the namespaces on the way out. Exit status 0 after a clean run, 1 when the site could not
// be built.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/site_process.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

constexpr Ipv4 scanner_address = make_ipv4(10, 77, 0, 1);
constexpr Ipv4 first_unit = make_ipv4(10, 77, 0, 2);
constexpr std::uint32_t unit_count = 252;

std::string mac_answer(std::uint32_t index) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:4B:37:01:%02X:%02X", static_cast<unsigned>((index >> 8) & 0xffU),
                  static_cast<unsigned>(index & 0xffU));
    return mac + std::string(index % 4 == 0 ? " (wlan0)" : " (eth0)");
}

// What unit `index` answers: a third are Spires, the rest ORBs with a few on older firmware; a few
// report a fault and a few are starting up, as on a real site.
UnitAnswers big_unit(std::uint32_t index) {
    if (index == 12 || index == 90 || index == 180) {
        return {.mac = mac_answer(index), .identity = R"({"NAME":"STARTING"})", .model_name = "Omnilink Relay Base"};
    }
    const char* status = (index == 7 || index == 50 || index == 120 || index == 200) ? "PSU FAULT"
                         : (index == 33 || index == 150)                             ? "OVERTEMP"
                                                                                     : "OK";
    const std::string identity = index % 3 == 0    ? R"({"NAME":"Spire","VERSION":"7.1"})"
                                 : index % 20 == 1 ? R"({"NAME":"ORB","VERSION":"3.1.2"})"
                                                   : R"({"NAME":"ORB","VERSION":"3.1.4"})";
    return {.mac = mac_answer(index), .identity = identity, .status = std::string(R"({"STATUS":")") + status + "\"}"};
}

int run() {
    const auto end = hold_end_signals();
    auto net = create_linked_namespaces();
    if (!net || !net->add_scanner_address(format_ipv4(scanner_address) + "/24")) {
        std::cerr << "korvo_big_site: the network could not be built\n";
        return 1;
    }
    std::vector<Ipv4> addresses;
    for (std::uint32_t index = 0; index < unit_count; ++index) {
        addresses.push_back(Ipv4{first_unit.value + index});
    }
    if (!add_unit_addresses(*net, addresses)) {
        std::cerr << "korvo_big_site: the units' addresses could not be added\n";
        return 1;
    }
    std::vector<std::unique_ptr<FakeUnit>> units;
    for (std::uint32_t index = 0; index < unit_count; ++index) {
        auto web = start_answering_unit(*net, addresses[index], big_unit(index));
        if (!web) {
            std::cerr << "korvo_big_site: unit " << format_ipv4(addresses[index]) << " could not start\n";
            return 1;
        }
        units.push_back(std::move(web));
    }
    std::cout << "site " << net->scanner.name << ' ' << format_ipv4(scanner_address) << ' '
              << format_ipv4(addresses.front()) << ' ' << format_ipv4(addresses.back()) << std::endl;
    wait_for_end(end);
    return 0;
}

}  // namespace
}  // namespace korvo::testing

int main() {
    return korvo::testing::run();
}
