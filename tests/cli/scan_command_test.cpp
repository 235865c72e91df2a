// `korvo37-scan scan` and `korvo37-scan adapters`, run as a person would, inside the tests' own
// network namespaces.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/export/csv.hpp"
#include "scanner_process.hpp"
#include "support/netns.hpp"
#include "support/unit_site.hpp"

namespace korvo::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

ScannerProcess scan_in(const NetNamespace& ns, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip", "netns", "exec", ns.name, KORVO_SCAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return ScannerProcess(argv);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    return lines;
}

bool is_summary(const std::string& line) {
    return line.starts_with(R"({"type":"summary")");
}

TEST(ScanCommand, FindsTheUnitsAndEndsWithTheTableAndTheSentence) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "30"});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line when stderr is no terminal";

    const auto lines = lines_of(run.out);
    // Units are printed as they appear, before the table.
    const auto first_found =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("found"); });
    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Product"); });
    ASSERT_NE(first_found, lines.end());
    ASSERT_NE(header, lines.end());
    EXPECT_LT(first_found, header);

    // The table: one row per unit in table order, in the export's columns.
    const auto devices = site_devices(true);
    ASSERT_GE(lines.end() - header, static_cast<long>(devices.size()) + 1);
    EXPECT_TRUE(
        std::regex_match(*header, std::regex(R"(Product +IP Address +MAC Address +Interface +Firmware +Status)")));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string& row = header[static_cast<long>(i) + 1];
        SCOPED_TRACE(row);
        EXPECT_NE(row.find(devices[i].ips.front()), std::string::npos);
        EXPECT_NE(row.find(*devices[i].mac), std::string::npos);
        EXPECT_NE(row.find(*devices[i].interface), std::string::npos);
        EXPECT_EQ(row.find("Starting up") != std::string::npos, devices[i].starting);
    }
    EXPECT_NE(header[4].find("10.77.0.13 10.77.0.21"), std::string::npos) << "both addresses of the Spire";
    EXPECT_TRUE(std::regex_match(
        lines.back(),
        std::regex(R"(Scan complete: 6 units found \(1 starting up\) in \d+\.\d s, 21 addresses checked\.)")))
        << lines.back();
}

TEST(ScanCommand, JsonLinesAndTheCsvFile) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    const auto csv_path = std::filesystem::temp_directory_path() / ("korvo-scan-" + std::to_string(getpid()) + ".csv");
    auto scanner =
        scan_in(site->net.scanner, {"scan", "10.77.0.10", "10.77.0.30", "--json", "--csv", csv_path.string()});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const json event = json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(event.is_object()) << lines[i];
        EXPECT_TRUE(event["type"] == "progress" || event["type"] == "device") << lines[i];
    }
    ASSERT_TRUE(is_summary(lines.back())) << lines.back();
    const json summary = json::parse(lines.back());
    EXPECT_EQ(summary["found"], 6);
    EXPECT_EQ(summary["total"], 21);
    EXPECT_EQ(summary["searched"], json::array({"scan0 (10.77.0.1)"}));

    std::ifstream file(csv_path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(csv_path);
    EXPECT_EQ(content, csv_content(site_devices(true)));
}

TEST(ScanCommand, NothingFoundEndsWithStatusThree) {
    auto net = create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24") && net->add_units_address("10.78.0.2/24"));
    auto scanner = scan_in(net->scanner, {"scan"});
    const auto run = scanner.finish(60s);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(R"(Scan complete: 0 units found in \d+\.\d s\.\n)"))) << run.out;
}

TEST(ScanCommand, CtrlCStopsTheScan) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    // Above 10.77.0.30 nobody answers: the sweep would take several connect time-outs.
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "254"});
    ASSERT_TRUE(scanner.wait_for_line([](const std::string& line) { return line.starts_with("found"); }, 30s));
    scanner.signal(SIGINT);
    const auto run = scanner.finish(30s);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nStopped: \d+ units? found so far\.\n$)"))) << run.out;
}

TEST(ScanCommand, ListeningGoesOnAfterTheSummaryUntilCtrlC) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "--listen", "--json"});
    const auto summary = scanner.wait_for_line(is_summary, 30s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(json::parse(*summary)["listening"], true);
    EXPECT_EQ(scanner.finish(1500ms).exit_code, -1) << "still listening";
    scanner.signal(SIGINT);
    const auto run = scanner.finish(30s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(ScanCommand, RefusalsAndUsageErrors) {
    // Neither reaches the network: the range is refused before the scan starts.
    const auto refused = run_scanner({"scan", "10.77.0.10", "5"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "The end address must not come before the start address.\n");
    EXPECT_EQ(refused.out, "");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"scan", "--bogus"}, {"scan", "1.2.3.4", "5", "6"}, {"scan", "--csv"}, {"adapters", "x"}}) {
        const auto run = run_scanner(args);
        EXPECT_EQ(run.exit_code, 2) << args[1];
        EXPECT_TRUE(run.err.starts_with("korvo37-scan: ")) << run.err;
    }
}

TEST(ScanCommand, AdaptersPrintsTheListAsATable) {
    auto net = create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24") && net->add_scanner_address("10.79.1.5/16"));
    auto adapters = scan_in(net->scanner, {"adapters"});
    const auto run = adapters.finish(30s);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Adapter +Address +Suggested range +Note)"))) << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(R"(scan0 +10\.78\.0\.1/24 +10\.78\.0\.1 - 10\.78\.0\.254 \(254\) *)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2],
        std::regex(
            R"(scan0 +10\.79\.1\.5/16 +10\.79\.1\.1 - 10\.79\.1\.254 \(254\) +large /16 network, pre-filled with this /24)")))
        << lines[2];
}

}  // namespace
}  // namespace korvo::testing
