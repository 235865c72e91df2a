// bench_soak_site: a site of simulated units that keeps changing, for the soak benchmark
// (bench/soak.sh). It builds a scanner namespace (scan0, 10.88.0.1/24) joined to a units namespace
// where units live on 10.88.0.10 to 10.88.0.49, prints one line:
//
//   site <scanner namespace>
//
// and then, every churn step, changes the site: one ready unit goes away (its web server and its
// SSDP answers stop), the unit that went away the step before comes back starting up, units that
// were starting become ready, and until the pool is used up a unit never seen before appears. Every
// unit thus appears, disappears and restarts over and over. Each step is logged on stderr. It runs
// until its standard input closes or it gets SIGTERM or SIGINT, and deletes the namespaces on the
// way out. Options: --step SECONDS (default 20).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/probe/constants.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/site_process.hpp"
#include "support/ssdp_units.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

constexpr Ipv4 scanner_address = make_ipv4(10, 88, 0, 1);
constexpr Ipv4 group_interface = make_ipv4(10, 88, 0, 9);  // holds the group membership, no unit
constexpr std::uint32_t first_unit = make_ipv4(10, 88, 0, 10).value;
constexpr std::uint32_t initial_units = 20;  // present from the start
constexpr std::uint32_t pool_units = 40;     // the others appear one per step
constexpr std::chrono::seconds default_step{20};

enum class UnitState { Absent, Starting, Ready };

struct SoakUnit {
    Ipv4 address;
    std::string mac_digits;  // 12 hex digits
    UnitState state = UnitState::Absent;
    bool seen = false;
    std::unique_ptr<FakeUnit> web;
};

std::string mac_of(const std::string& digits) {
    std::string mac;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        mac += (i == 0 ? "" : ":") + digits.substr(i, 2);
    }
    return mac;
}

void answer_as(FakeUnit& web, const SoakUnit& unit, UnitState state) {
    web.answer(std::string(paths::mac), http_answer(200, mac_of(unit.mac_digits) + " (eth0)"));
    if (state == UnitState::Starting) {
        web.answer(std::string(paths::identity), http_answer(200, R"({"NAME":"STARTING"})"));
        web.answer(std::string(paths::description),
                   http_answer(200, "<root><device><modelName>Omnilink Relay Base</modelName></device></root>"));
        web.answer(std::string(paths::status), http_answer(404, ""));
    } else {
        web.answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.4.2"})"));
        web.answer(std::string(paths::status), http_answer(200, R"({"STATUS":"OK"})"));
    }
}

bool bring_up(const LinkedNamespaces& net, SoakUnit& unit, UnitState state) {
    unit.web = start_unit_web(net, unit.address);
    if (!unit.web) {
        return false;
    }
    answer_as(*unit.web, unit, state);
    unit.state = state;
    unit.seen = true;
    return true;
}

std::unique_ptr<SsdpSimulator> answering(const LinkedNamespaces& net, const std::vector<SoakUnit>& units) {
    std::vector<SimulatedUnit> present;
    for (const auto& unit : units) {
        if (unit.state != UnitState::Absent) {
            present.push_back(korvo_unit(unit.address, unit.mac_digits, "Linux/4.14 UPnP/1.0 korvo37-orb/1.4.2"));
        }
    }
    return SsdpSimulator::start(net.units, group_interface, std::move(present));
}

// One churn step; false when a server or socket could not be set up.
bool churn(const LinkedNamespaces& net, std::vector<SoakUnit>& units, std::size_t step,
           std::optional<std::size_t>& gone_last) {
    for (auto& unit : units) {
        if (unit.state == UnitState::Starting) {
            answer_as(*unit.web, unit, UnitState::Ready);
            unit.state = UnitState::Ready;
        }
    }
    const std::optional<std::size_t> came_back = gone_last;
    if (came_back && !bring_up(net, units[*came_back], UnitState::Starting)) {
        return false;
    }
    // The next ready unit in turn goes away (not the one that has just come back).
    gone_last.reset();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::size_t candidate = (step * 7 + i) % units.size();
        if (units[candidate].state == UnitState::Ready) {
            units[candidate].web.reset();
            units[candidate].state = UnitState::Absent;
            gone_last = candidate;
            break;
        }
    }
    std::optional<std::size_t> appeared;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!units[i].seen) {
            if (!bring_up(net, units[i], UnitState::Ready)) {
                return false;
            }
            appeared = i;
            break;
        }
    }
    std::size_t present = 0;
    for (const auto& unit : units) {
        present += unit.state != UnitState::Absent ? 1 : 0;
    }
    const auto name = [&](std::optional<std::size_t> i) { return i ? format_ipv4(units[*i].address) : "-"; };
    std::cerr << "step " << step << ": gone " << name(gone_last) << ", back starting " << name(came_back) << ", new "
              << name(appeared) << ", present " << present << std::endl;
    return true;
}

std::chrono::seconds step_option(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") {
        return std::chrono::seconds(std::max(1, std::atoi(argv[2])));
    }
    return default_step;
}

int run(std::chrono::seconds step_length) {
    const auto end = hold_end_signals();
    auto net = create_linked_namespaces();
    if (!net || !net->add_scanner_address(format_ipv4(scanner_address) + "/24")) {
        std::cerr << "bench_soak_site: the namespaces could not be built\n";
        return 1;
    }
    std::vector<Ipv4> addresses{group_interface};
    std::vector<SoakUnit> units;
    for (std::uint32_t i = 0; i < initial_units + pool_units; ++i) {
        char digits[13];
        std::snprintf(digits, sizeof digits, "024B3788%04X", static_cast<unsigned>(i));
        units.push_back(SoakUnit{.address = Ipv4{first_unit + i}, .mac_digits = digits});
        addresses.push_back(units.back().address);
    }
    if (!add_unit_addresses(*net, addresses)) {
        return 1;
    }
    for (std::uint32_t i = 0; i < initial_units; ++i) {
        if (!bring_up(*net, units[i], UnitState::Ready)) {
            return 1;
        }
    }
    auto ssdp = answering(*net, units);
    if (!ssdp) {
        return 1;
    }
    std::cout << "site " << net->scanner.name << std::endl;

    std::optional<std::size_t> gone_last;
    auto next_step = std::chrono::steady_clock::now() + step_length;
    for (std::size_t step = 1; !wait_for_end(end, next_step); ++step) {
        ssdp.reset();  // the group socket and the units' port 1900 must be free for the next one
        if (!churn(*net, units, step, gone_last) || !(ssdp = answering(*net, units))) {
            return 1;
        }
        next_step += step_length;
    }
    return 0;
}

}  // namespace
}  // namespace korvo::testing

int main(int argc, char** argv) {
    return korvo::testing::run(korvo::testing::step_option(argc, argv));
}
