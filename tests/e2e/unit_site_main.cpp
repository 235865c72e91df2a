// korvo_unit_site: the simulated unit site of the scan tests, kept running for a test that drives
// the real window. It builds the site in network namespaces, adds one unit of an unknown model that
// reports a status other than OK, and prints one line for the test:
//
//   site <scanner namespace> <scanner address> <first unit address> <last unit address>
//
// Then it keeps the site up until its standard input closes or it gets SIGTERM or SIGINT, and
// deletes the namespaces (and with them every interface of the site) on the way out. Exit status 0
// after a clean run, 1 when the site could not be built.

#include <iostream>
#include <memory>
#include <string>

#include "support/fake_unit.hpp"
#include "support/site_process.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

// A unit of a model the scanner does not know, busy with something: it shows the "Korvo 37" badge,
// a status text and an interface name with no friendly form.
constexpr Ipv4 unknown_model_address = make_ipv4(10, 77, 0, 17);

std::unique_ptr<FakeUnit> start_unknown_model(const UnitSite& site) {
    return start_answering_unit(site.net, unknown_model_address,
                                {.mac = "02:4B:37:00:00:11 (eth1)",
                                 .identity = R"({"NAME":"Beacon","VERSION":"0.9"})",
                                 .status = R"({"STATUS":"updating"})"});
}

int run() {
    const auto end = hold_end_signals();
    const auto site = start_unit_site();
    if (!site) {
        std::cerr << "korvo_unit_site: the site could not be built\n";
        return 1;
    }
    const auto unknown_model = start_unknown_model(*site);
    if (!unknown_model) {
        std::cerr << "korvo_unit_site: the unit of an unknown model could not be started\n";
        return 1;
    }
    std::cout << "site " << site->net.scanner.name << ' ' << format_ipv4(site_scanner_address) << ' '
              << format_ipv4(site_first_unit) << ' ' << format_ipv4(site_last_unit) << std::endl;
    wait_for_end(end);
    return 0;
}

}  // namespace
}  // namespace korvo::testing

int main() {
    return korvo::testing::run();
}
