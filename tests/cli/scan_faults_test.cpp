// Faults injected into a running `korvo37-scan scan --json` in the tests' network namespaces: the
// adapter going down and up, too few descriptors, a unit restarting while it is being identified,
// an address taken over by another unit. Whatever happens, the scan ends normally, its counts add
// up and no unit is in the table twice.

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/probe/constants.hpp"
#include "scanner_process.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/ssdp_units.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A listening pass comes every 10 s and searches for 4 s; these waits leave room for several.
constexpr auto summary_limit = 120s;
constexpr auto listening_limit = 90s;
constexpr auto ending_limit = 30s;
constexpr int interrupted = 130;  // the exit status after Ctrl+C

ScannerProcess scan_in(const NetNamespace& ns, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip", "netns", "exec", ns.name, KORVO_SCAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return ScannerProcess(argv);
}

json parsed(const std::string& line) {
    return json::parse(line, nullptr, false);
}

bool is_summary(const std::string& line) {
    return parsed(line).value("type", "") == "summary";
}

// The page's table built from the device events of the output, by key; a key seen twice in one
// event stream is one entry updated, as in the page.
std::map<std::string, json> table_of(const std::string& out) {
    std::map<std::string, json> table;
    std::size_t begin = 0;
    for (std::size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const json event = parsed(out.substr(begin, end - begin));
        if (event.value("type", "") != "device") {
            continue;
        }
        if (event["replaces"].is_string()) {
            table.erase(event["replaces"].get<std::string>());
        }
        table[event["device"]["key"].get<std::string>()] = event["device"];
    }
    return table;
}

// The entries holding an address; a unit in the table twice shows as two.
std::vector<json> entries_with(const std::map<std::string, json>& table, const std::string& ip) {
    std::vector<json> found;
    for (const auto& [key, device] : table) {
        const auto& ips = device["ips"];
        if (std::find(ips.begin(), ips.end(), ip) != ips.end()) {
            found.push_back(device);
        }
    }
    return found;
}

// The summary's counts agree with the table the events built, and the adapter was searched or
// failed visibly, once.
void expect_counts_hold(const json& summary, const std::map<std::string, json>& table, const std::string& adapter) {
    EXPECT_EQ(summary["found"], table.size()) << summary.dump();
    const auto starting =
        std::count_if(table.begin(), table.end(), [](const auto& e) { return e.second["starting"] == true; });
    EXPECT_EQ(summary["starting"], starting) << summary.dump();
    EXPECT_EQ(summary["scanned"], summary["total"]) << summary.dump();
    EXPECT_EQ(summary["cancelled"], false);
    std::size_t mentions = 0;
    for (const auto& searched : summary["searched"]) {
        mentions += searched == adapter ? 1 : 0;
    }
    for (const auto& error : summary["searchErrors"]) {
        EXPECT_TRUE(error.get<std::string>().starts_with(adapter + ": ")) << error;
        mentions += 1;
    }
    EXPECT_EQ(mentions, 1u) << summary.dump();
}

bool set_link(const NetNamespace& ns, bool up) {
    return ns.ip(std::string("link set ") + LinkedNamespaces::scanner_interface + (up ? " up" : " down"));
}

const std::string site_adapter = "scan0 (10.77.0.1)";

TEST(ScanFaults, AdapterDownAndUpDuringTheSweep) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    // Above 10.77.0.30 nobody answers, so the sweep takes several connect time-outs.
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "254", "--json"});
    ASSERT_TRUE(scanner.wait_for_line(
        [](const std::string& line) {
            const json event = parsed(line);
            return event.value("type", "") == "progress" && event["scanned"] > 0;
        },
        30s));
    ASSERT_TRUE(set_link(site->net.scanner, false));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(set_link(site->net.scanner, true));

    const auto summary_line = scanner.wait_for_line(is_summary, summary_limit);
    ASSERT_TRUE(summary_line);
    const auto run = scanner.finish(ending_limit);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3) << run.exit_code << run.err;
    const json summary = parsed(*summary_line);
    EXPECT_EQ(summary["total"], 245);
    expect_counts_hold(summary, table_of(run.out), site_adapter);
}

TEST(ScanFaults, AdapterDownAndUpWhileListening) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "--listen", "--json"});
    const auto summary_line = scanner.wait_for_line(is_summary, summary_limit);
    ASSERT_TRUE(summary_line);
    ASSERT_EQ(parsed(*summary_line)["listening"], true);

    // Down long enough for a listening pass to search on the downed adapter.
    ASSERT_TRUE(set_link(site->net.scanner, false));
    std::this_thread::sleep_for(15s);
    ASSERT_TRUE(set_link(site->net.scanner, true));
    // Listening still works afterwards: the starting unit's next answer shows it ready.
    site->make_ready();
    const auto ready = scanner.wait_for_line(
        [](const std::string& line) {
            const json event = parsed(line);
            return event.value("type", "") == "device" && event["device"]["ips"] == json::array({"10.77.0.14"}) &&
                   event["device"]["starting"] == false;
        },
        listening_limit);
    EXPECT_TRUE(ready) << "the starting unit never showed ready after the adapter came back";

    scanner.signal(SIGINT);
    const auto run = scanner.finish(ending_limit);
    EXPECT_EQ(run.exit_code, interrupted) << run.err;
    const auto table = table_of(run.out);
    EXPECT_EQ(table.size(), site_devices(false).size());
    for (const auto& device : site_devices(false)) {
        const std::string address = format_ipv4(device.ips.front());
        EXPECT_EQ(entries_with(table, address).size(), 1u) << address;
    }
}

// A /20 whose every address refuses at once (the units' namespace owns the whole block) but for
// units scattered over it, swept with far fewer descriptors than workers: a descriptor the scanner
// cannot open is its own shortage, waited out, never a unit's silence.
TEST(ScanFaults, TooFewDescriptorsForTheSweepOfASlash20) {
    auto net = create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.82.0.1/24") && net->add_units_address("10.82.0.2/24"));
    ASSERT_TRUE(net->scanner.ip("route add 10.83.0.0/20 via 10.82.0.2"));
    ASSERT_TRUE(net->units.ip("route add local 10.83.0.0/20 dev lo"));
    const std::vector<Ipv4> unit_addresses = {make_ipv4(10, 83, 0, 9), make_ipv4(10, 83, 3, 200),
                                              make_ipv4(10, 83, 7, 77), make_ipv4(10, 83, 12, 1),
                                              make_ipv4(10, 83, 15, 254)};
    std::vector<std::unique_ptr<FakeUnit>> units;
    for (std::size_t i = 0; i < unit_addresses.size(); ++i) {
        const FakeUnitOptions options{unit_addresses[i], 80};
        units.push_back(run_in(net->units, [options] { return std::make_unique<FakeUnit>(options); }));
        ASSERT_NE(units.back(), nullptr);
        units.back()->answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:01:0" + std::to_string(i)));
    }

    ScannerProcess scanner({"ip", "netns", "exec", net->scanner.name, "sh", "-c",
                            std::string("ulimit -n 64 && exec ") + KORVO_SCAN_BIN + " scan 10.83.0.0/20 --json"});
    const auto run = scanner.finish(summary_limit);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string last_line = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    ASSERT_TRUE(is_summary(last_line)) << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 500))
                                       << run.err;
    const json summary = parsed(last_line);
    EXPECT_EQ(summary["total"], 4094);
    const auto table = table_of(run.out);
    for (const Ipv4 address : unit_addresses) {
        EXPECT_EQ(entries_with(table, format_ipv4(address)).size(), 1u) << format_ipv4(address) << " missed";
    }
    expect_counts_hold(summary, table, "scan0 (10.82.0.1)");
}

// The unit at 10.77.0.10 restarts just as it is being identified: it has given its MAC, its
// identity request is cut off (the discovery's and the sweep's, should both ask), and afterwards it
// answers as starting or as ready.
TEST(ScanFaults, UnitRestartingDuringItsIdentificationIsInTheTableOnce) {
    struct Case {
        const char* name;
        bool comes_back_starting;
    };
    for (const Case& c : {Case{"back starting", true}, Case{"back ready", false}}) {
        SCOPED_TRACE(c.name);
        const auto site = start_unit_site();
        ASSERT_TRUE(site);
        FakeUnit& unit = *site->web.front();
        ASSERT_EQ(unit.address(), make_ipv4(10, 77, 0, 10));
        if (c.comes_back_starting) {
            unit.answer(std::string(paths::identity), http_answer(200, R"({"NAME":"STARTING"})"));
            unit.answer(std::string(paths::status), http_answer(200, R"({"STATUS":"STARTING"})"));
        }
        for (int i = 0; i < 2; ++i) {
            unit.answer_once(std::string(paths::identity), reset_answer());
        }
        auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "30", "--json"});
        const auto run = scanner.finish(summary_limit);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto table = table_of(run.out);
        const auto entries = entries_with(table, "10.77.0.10");
        ASSERT_EQ(entries.size(), 1u) << run.out;
        EXPECT_EQ(entries[0]["key"], "02:4B:37:00:00:0A");
        EXPECT_EQ(entries[0]["starting"], c.comes_back_starting) << entries[0];
        EXPECT_FALSE(table.contains("ip:10.77.0.10"));
        std::size_t last = run.out.rfind('\n', run.out.size() - 2);
        expect_counts_hold(parsed(run.out.substr(last + 1)), table, site_adapter);
    }
}

// During listening the unit at 10.77.0.10 is replaced by another one (new MAC, new SSDP USN) at the
// same address, its only one: the newcomer takes the address over and the old unit leaves the table.
// Disabled: an address whose unit is ready is not identified again within a scan, and a report from
// it does not compare the MAC in the SSDP answer with the table's, so the newcomer stays unseen.
TEST(ScanFaults, AddressTakenOverByAnotherUnitWhileListening) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "--listen", "--json"});
    ASSERT_TRUE(scanner.wait_for_line(is_summary, summary_limit));

    const Ipv4 moved = make_ipv4(10, 77, 0, 10);
    FakeUnit& unit = *site->web.front();
    ASSERT_EQ(unit.address(), moved);
    unit.answer(std::string(paths::mac), http_answer(200, "02:4B:37:00:00:AA (eth0)"));
    unit.answer(std::string(paths::identity), http_answer(200, R"({"NAME":"ORB","VERSION":"1.6.0"})"));
    std::vector<SimulatedUnit> answering = site->ssdp->units;
    for (auto& ssdp_unit : answering) {
        if (ssdp_unit.address == moved) {
            ssdp_unit = korvo_unit(moved, "024B370000AA", "Linux/4.14 UPnP/1.0 korvo37-orb/1.6.0");
        }
    }
    site->ssdp.reset();  // frees the units' sockets for the new simulator
    site->ssdp = SsdpSimulator::start(site->net.units, site_first_unit, answering);
    ASSERT_TRUE(site->ssdp);

    const auto newcomer = scanner.wait_for_line(
        [](const std::string& line) {
            const json event = parsed(line);
            return event.value("type", "") == "device" && event["device"]["key"] == "02:4B:37:00:00:AA";
        },
        listening_limit);
    EXPECT_TRUE(newcomer) << "the unit now at 10.77.0.10 never appeared";
    scanner.signal(SIGINT);
    const auto run = scanner.finish(ending_limit);
    EXPECT_EQ(run.exit_code, interrupted) << run.err;
    const auto table = table_of(run.out);
    const auto entries = entries_with(table, "10.77.0.10");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["key"], "02:4B:37:00:00:AA");
    EXPECT_FALSE(table.contains("02:4B:37:00:00:0A"));
}

}  // namespace
}  // namespace korvo::testing
