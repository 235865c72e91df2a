// `korvo37-scan scan` and `korvo37-scan adapters`, run as a person would, inside the tests' own
// network namespaces.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/common/ipv4.hpp"
#include "cli/display_width.hpp"
#include "core/compare/comparison.hpp"
#include "core/compare/constants.hpp"
#include "core/compare/earlier_workbook.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"
#include "scanner_process.hpp"
#include "support/fake_unit.hpp"
#include "support/netns.hpp"
#include "support/temp_folder.hpp"
#include "support/unit_site.hpp"
#include "support/workbook_reader.hpp"

namespace korvo::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Splits at line feeds and keeps only finished lines: "a\nb\nc" gives "a" and "b", and the
// unfinished "c" is dropped. Empty output gives an empty list, so the tests make sure there is a
// line before they call back() or index the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    return lines;
}

// Looks at the raw text instead of parsing it, so it relies on "type" being the first key and on
// there being no spaces. That keeps it usable as the condition for wait_for_line, which is asked
// about lines that may be something else.
bool is_summary_line(const std::string& line) {
    return line.starts_with(R"({"type":"summary")");
}

TEST(ScanCommand, FindsTheUnitsAndEndsWithTheTableAndTheSentence) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "30"});
    // A program still running when the time is up gives exit code -1, as the listening tests below
    // rely on, so a scan that hangs fails the check for 0 on the next line.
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
    // A unit is printed again only when something printed about it changed (finding it a second
    // way, by discovery and by the sweep, changes nothing shown).
    std::map<std::string, std::string> last_shown;  // by the unit's MAC address
    // Walks only the lines printed before the table and follows each unit by the MAC address found
    // in the line. Lines without one say nothing about a unit and are passed over.
    for (auto line = first_found; line != header; ++line) {
        const std::regex mac(R"([0-9A-F]{2}(:[0-9A-F]{2}){5})");
        std::smatch found_mac;
        if (!std::regex_search(*line, found_mac, mac)) {
            continue;
        }
        // Cuts off the leading word and its padding, so that a "found" line and an "updated" line
        // compare by what they say about the unit. With the word left in, the two would differ
        // even when nothing else had changed. A line that holds a MAC address has at least 17
        // characters, so the cut stays within it.
        const std::string shown = line->substr(9);
        if (line->starts_with("updated")) {
            EXPECT_NE(last_shown[found_mac.str()], shown) << *line;
        }
        // Stored after the comparison, so an "updated" line is compared with the line printed just
        // before it for the same unit. A value that changes and later changes back is therefore
        // accepted.
        last_shown[found_mac.str()] = shown;
    }

    // The table: one row per unit in table order, in the export's columns.
    const auto devices = site_devices(true);
    // The heading and one row per unit must follow, seven lines for six units. This has to stop
    // the test when it fails, because the checks below index from the heading without looking at
    // the end of the list.
    ASSERT_GE(lines.end() - header, static_cast<long>(devices.size()) + 1);
    // The whole line must match. The runs of spaces may have any length, since the column widths
    // follow the contents, but the names and their order are fixed.
    EXPECT_TRUE(
        std::regex_match(*header, std::regex(R"(Product +IP Address +MAC Address +Interface +Firmware +Status)")));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string& row = header[static_cast<long>(i) + 1];
        SCOPED_TRACE(row);
        EXPECT_NE(row.find(format_ipv4(devices[i].ips.front())), std::string::npos);
        EXPECT_NE(row.find(format_mac(*devices[i].mac)), std::string::npos);
        EXPECT_NE(row.find(*devices[i].interface), std::string::npos);
        // Compares two truth values, so the words must be missing from the row of a unit that has
        // started just as they must be present in the row of one that has not.
        EXPECT_EQ(row.find("Starting up") != std::string::npos, devices[i].starting);
    }
    // The row is picked by position: header[4] is the fourth unit of site_devices. Changing the
    // order of the site's units moves the Spire to another row and this index with it.
    EXPECT_NE(header[4].find("10.77.0.13 10.77.0.21"), std::string::npos) << "both addresses of the Spire";
    // The range includes both ends, so 10 to 30 makes 30 - 10 + 1 = 21 addresses. The duration
    // differs from run to run and is matched only by its form, with one decimal.
    EXPECT_TRUE(std::regex_match(
        lines.back(),
        std::regex(R"(Scan complete: 6 units found \(1 starting up\) in \d+\.\d s, 21 addresses checked\.)")))
        << lines.back();
}

TEST(ScanCommand, JsonLinesAndTheCsvFile) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    // The process number keeps test programs that run at the same time from writing to the same
    // file.
    const auto csv_path = std::filesystem::temp_directory_path() / ("korvo-scan-" + std::to_string(getpid()) + ".csv");
    auto scanner =
        scan_in(site->net.scanner, {"scan", "10.77.0.10", "10.77.0.30", "--json", "--csv", csv_path.string()});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // The message about the saved file goes to standard error, which leaves standard output to the
    // JSON lines that are parsed below.
    EXPECT_NE(run.err.find("Saved 6 units to " + csv_path.string() + "\n"), std::string::npos) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    // Stops one short of the end, because the last line is the summary and is checked on its own.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The last argument turns exceptions off: a line that is not JSON gives a discarded value,
        // which is no object, so the next check fails and shows the line instead of an exception
        // ending the test.
        const json event = json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(event.is_object()) << lines[i];
        EXPECT_TRUE(event["type"] == "progress" || event["type"] == "device") << lines[i];
    }
    ASSERT_TRUE(is_summary_line(lines.back())) << lines.back();
    const json summary = json::parse(lines.back());
    EXPECT_EQ(summary["found"], 6);
    EXPECT_EQ(summary["total"], 21);
    EXPECT_EQ(summary["searched"], json::array({"scan0 (10.77.0.1)"}));

    std::ifstream file(csv_path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Removed once it is read and before the comparison, so a difference in the content does not
    // leave the file behind. The comparison is byte for byte and covers the order of the units
    // too.
    std::filesystem::remove(csv_path);
    EXPECT_EQ(content, csv_content(site_devices(true)));
}

TEST(ScanCommand, TheWorkbookHoldsTheUnitsAsTextAndRecordsTheScan) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    const TempFolder folder;
    const auto path = folder.path / "site.xlsx";
    // With no usable temporary folder: the workbook is made beside the file saved.
    ScannerProcess scanner({"ip", "netns", "exec", site->net.scanner.name, KORVO_SCAN_BIN, "scan", "10.77.0.10-30",
                            "--xlsx", path.string()},
                           {"TMPDIR=" + (folder.path / "nowhere").string()});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("Saved 6 units to " + path.string() + "\n"), std::string::npos) << run.err;

    const json book = read_workbook(path);
    ASSERT_FALSE(book.is_null());
    const auto devices = site_devices(true);
    const json& rows = book["Units"]["rows"];
    // One row more than there are units, for the headings. The loop below therefore compares unit
    // 0 with rows[1].
    ASSERT_EQ(rows.size(), devices.size() + 1);
    for (std::size_t row = 0; row < devices.size(); ++row) {
        auto cells = export_cells(devices[row], "\n");
        // The Units sheet has one column after those of export_cells, so the expected row is
        // extended before the columns are compared.
        cells.push_back(address_interfaces_cell(devices[row], "\n"));
        for (std::size_t column = 0; column < cells.size(); ++column) {
            // An empty cell must read as null, not as an empty text. The others are compared as
            // JSON strings, so a firmware such as 1.0 stored as a number would fail here even if
            // it looked the same on the sheet.
            EXPECT_EQ(rows[row + 1][column]["value"], cells[column].empty() ? json(nullptr) : json(cells[column]))
                << row << ", " << column;
        }
    }
    std::map<std::string, json> facts;
    // Reads the sheet as labels in the first column with their values in the second. A row whose
    // first cell holds no text is skipped, since a null cannot be converted to the map's string
    // key and would throw. If a label came twice, emplace would keep the first value.
    for (const json& row : book["Scan"]["rows"]) {
        if (row[0]["value"].is_string()) {
            facts.emplace(row[0]["value"], row[1]["value"]);
        }
    }
    EXPECT_EQ(facts["Adapter"], "scan0 (10.77.0.1/24)");
    EXPECT_EQ(facts["Network"], "10.77.0.0/24");
    EXPECT_EQ(facts["Range"], "10.77.0.10 - 10.77.0.30 (21 addresses)");
    // The count is compared as a number, unlike the cells of the units, which are text.
    EXPECT_EQ(facts["Units"], 6);
    const std::regex moment(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(facts["Started"].get<std::string>(), moment)) << facts["Started"];
    EXPECT_TRUE(std::regex_match(facts["Ended"].get<std::string>(), moment)) << facts["Ended"];
    // With the largest unit first and leading zeros, the order of the texts is the order of the
    // times: "09:59:59" sorts before "10:00:00". Equal values are allowed, as a scan can begin and
    // end within the same second.
    EXPECT_LE(facts["Started"].get<std::string>(), facts["Ended"].get<std::string>());
}

TEST(ScanCommand, CsvToStandardOutputAndTheTextToStandardError) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "30", "--csv", "-"});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Compared whole, so a single found line, table row or message on standard output would fail.
    // With "--csv -" these go to standard error, where the two checks below look for them.
    EXPECT_EQ(run.out, csv_content(site_devices(true)));
    EXPECT_NE(run.err.find("\nProduct "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Scan complete: 6 units found"), std::string::npos) << run.err;
}

TEST(ScanCommand, ComparesWithAnEarlierCsvOrWorkbook) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    // The earlier visit's export: one unit since updated, one since moved to a new address, and one
    // since removed.
    const std::vector<Device> now = site_devices(true);
    // A changed copy plays the earlier visit, while "now" stays the expected result. With six
    // units now, the copy ends up with seven: two differ, four are the same and one has no
    // counterpart, hence the counts checked below of 0 new, 2 changed, 4 unchanged and 1 missing.
    std::vector<Device> before = now;
    ASSERT_GE(before.size(), 3U);
    // Both values must be there before they are relied on: the first unit needs a firmware for
    // "0.9" to count as a change, and the second a MAC address by which it is still recognised at
    // its new address.
    ASSERT_TRUE(before[0].firmware && before[1].mac);
    before[0].firmware = "0.9";
    before[1].ips = {make_ipv4(10, 77, 0, 200)};
    // Starts as a copy of the last unit, so the MAC address, the key derived from it and the IP
    // address are all replaced. Had one been kept, the entry could be taken for the last unit
    // instead of a missing one.
    Device removed = before.back();
    removed.mac = parse_mac("02:00:00:00:00:99");
    removed.key = format_mac(*removed.mac);
    removed.ips = {make_ipv4(10, 77, 0, 99)};
    before.push_back(removed);
    const TempFolder folder;
    const auto earlier_csv = folder.path / "earlier.csv";
    const auto earlier_book = folder.path / "earlier.xlsx";
    // The CSV as a spreadsheet saves it again: without the byte-order mark.
    std::ofstream(earlier_csv, std::ios::binary) << csv_content(before).substr(3);
    // The workbook carries notes: on the moved unit and on the removed one.
    std::vector<std::string> notes(before.size());
    // The notes go by position: notes[1] belongs to before[1], the moved unit, and the last one to
    // the removed unit appended above. The rest stay empty and are expected as null in the JSON.
    notes[1] = "moved to rack 3";
    notes.back() = "sent for repair";
    const auto book = workbook_content(before, {}, nullptr, {}, notes);
    ASSERT_TRUE(book.ok()) << book.error().message;
    std::ofstream(earlier_book, std::ios::binary) << *book;

    auto scanner =
        scan_in(site->net.scanner, {"scan", "10.77.0.10", "30", "--csv", "-", "--compare", earlier_csv.string()});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The expected comparison is read from the content with its byte-order mark, while the program
    // was given the file without it. Equal output on the next check shows that the mark makes no
    // difference to the result.
    const auto earlier = read_earlier_csv(csv_content(before));
    ASSERT_TRUE(earlier.ok());
    EXPECT_EQ(run.out, compared_csv_content(now, compare_with_earlier(*earlier, now)));
    // The check above builds its expected text with the same functions the scanner's code
    // provides, so a change in their wording would pass it. These two look for the literal words.
    EXPECT_NE(run.out.find(",Firmware 0.9 \u2192 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",Address 10.77.0.200 \u2192 "), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(R"(\nProduct +IP Address +MAC Address +Interface +Firmware +Status +Change\n)")))
        << run.err;
    EXPECT_NE(
        run.err.find("Compared with " + earlier_csv.string() + ": 0 new, 2 changed, " + std::to_string(now.size() - 2) +
                     " unchanged, 1 missing.\n" + std::string(compare::resaved_note) + "\n"),
        std::string::npos)
        << run.err;

    // The same visit saved as a workbook, compared in JSON: exactly the three units are flagged, and
    // the notes go with their units, into the next workbook too.
    const auto next_book = folder.path / "next.xlsx";
    auto json_scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "30", "--json", "--compare",
                                                    earlier_book.string(), "--xlsx", next_book.string()});
    const auto json_run = json_scanner.finish(60s);
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    const std::vector<std::string> lines = lines_of(json_run.out);
    ASSERT_FALSE(lines.empty());
    // With --compare the last line is the comparison; without it, the JSON output of a plain scan
    // ends with the summary.
    const json comparison = json::parse(lines.back());
    EXPECT_EQ(comparison["type"], "comparison");
    EXPECT_EQ(comparison["file"], earlier_book.string());
    EXPECT_EQ(comparison["earlierNote"], nullptr) << "a workbook keeps its texts";
    // Compares the whole object, so an additional kind of count would fail as well as a wrong
    // number.
    EXPECT_EQ(comparison["counts"], json({{"new", 0}, {"changed", 2}, {"unchanged", now.size() - 2}, {"missing", 1}}));
    std::map<std::string, json> flagged;
    for (const json& unit : comparison["units"]) {
        // Keeps whatever is not "unchanged", so a unit wrongly reported as new would make the map
        // larger than two. The removed unit is not among these: it is listed apart, under
        // "missing".
        if (unit["change"] != "unchanged") {
            flagged.emplace(unit["key"], unit);
        }
    }
    ASSERT_EQ(flagged.size(), 2U) << comparison.dump();
    EXPECT_EQ(flagged[now[0].key]["earlierFirmware"], "0.9");
    // The units in this map are not const, so a key that is left out reads as null too. The check
    // says that no earlier address is given, whichever way the program expresses it.
    EXPECT_EQ(flagged[now[0].key]["earlierIps"], nullptr);
    EXPECT_EQ(flagged[now[1].key]["earlierIps"], json::array({"10.77.0.200"}));
    EXPECT_EQ(flagged[now[1].key]["earlierFirmware"], nullptr);
    ASSERT_EQ(comparison["missing"].size(), 1U);
    EXPECT_EQ(comparison["missing"][0]["mac"], "02:00:00:00:00:99");
    EXPECT_EQ(comparison["missing"][0]["ips"], json::array({"10.77.0.99"}));
    EXPECT_EQ(flagged[now[1].key]["note"], "moved to rack 3");
    EXPECT_EQ(flagged[now[0].key]["note"], nullptr);
    EXPECT_EQ(comparison["missing"][0]["note"], "sent for repair");
    std::ifstream next_file(next_book, std::ios::binary);
    // Reads the new workbook back as the next visit would, which shows that a note survives from
    // one comparison to the following one.
    const auto next =
        read_earlier_workbook(std::string(std::istreambuf_iterator<char>(next_file), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(next.ok()) << next.error().message;
    const auto moved = std::find_if(next->units.begin(), next->units.end(),
                                    [&](const EarlierUnit& unit) { return unit.mac == now[1].mac; });
    ASSERT_NE(moved, next->units.end());
    EXPECT_EQ(moved->note, "moved to rack 3");

    // A file this scanner did not write is refused before anything is searched.
    std::ofstream(earlier_csv, std::ios::binary) << "name,address\nunit,10.77.0.12\n";
    const auto refused = run_scanner({"scan", "10.0.0.0/16", "--compare", earlier_csv.string()}, {}, 20s);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "korvo37-scan: Cannot compare with " + earlier_csv.string() +
                               ": line 1: not a list of units saved by the Korvo 37 IP Scanner.\n");
}

// A refusal that quotes an earlier list's cell shows its control characters escaped, and at most a
// readable part of it.
TEST(ScanCommand, AnEarlierListsTextReachesTheTerminalEscapedAndCut) {
    const TempFolder folder;
    const auto earlier_csv = folder.path / "earlier.csv";
    const std::string hostile = "\x1B]0;owned\x07\x1B[2J" + std::string(std::size_t{1} << 20, 'x');
    std::ofstream(earlier_csv, std::ios::binary)
        << "Product,IP Address,MAC Address,Interface,Firmware,Status\r\nORB,10.0.0.5," << hostile << ",,,\r\n";
    const auto refused = run_scanner({"scan", "10.0.0.0/16", "--compare", earlier_csv.string()}, {}, 20s);
    EXPECT_EQ(refused.exit_code, 1);
    // Of a cell of more than a million characters, the message shows the first 40: the 14 of the
    // control sequences, which take more room once escaped, and 26 of the x's. The ellipsis marks
    // the cut.
    EXPECT_EQ(refused.err, "korvo37-scan: Cannot compare with " + earlier_csv.string() +
                               ": line 2: \"\\x1B]0;owned\\x07\\x1B[2J" + std::string(26, 'x') +
                               "\u2026\" is not a MAC address.\n");
}

TEST(ScanCommand, AnUnwritableCsvOrWorkbookPathFailsBeforeTheScan) {
    const auto dir = std::filesystem::temp_directory_path() / ("korvo-scan-dir-" + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    const auto existing = dir / "kept.csv";
    std::ofstream(existing) << "old content";
    // One path whose parent folder does not exist and one that is itself a folder. The messages
    // carry the system's error numbers, on Linux 2 for a missing entry and 21 for a folder.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {dir / "missing" / "units.csv", "korvo37-scan: Could not save " + (dir / "missing" / "units.csv").string() +
                                            ": No such file or directory (os error 2)\n"},
        {dir, "korvo37-scan: Could not save " + dir.string() + ": Is a directory (os error 21)\n"},
    };
    for (const auto& c : cases) {
        // Both kinds of file must be refused with the same message, whatever their format.
        for (const char* option : {"--csv", "--xlsx"}) {
            // A range the scan would need minutes for: the answer comes at once or not at all.
            const auto run = run_scanner({"scan", "10.0.0.0/16", option, c.path.string()}, {}, 20s);
            EXPECT_EQ(run.exit_code, 1) << option << " " << c.path;
            EXPECT_EQ(run.err, c.error);
            EXPECT_EQ(run.out, "");
        }
    }
    // Checking a path neither changes an existing file nor leaves a new one behind.
    const auto refused = run_scanner({"scan", "10.77.0.10", "5", "--csv", existing.string()});
    const auto new_path = dir / "new.csv";
    const auto refused_new = run_scanner({"scan", "10.77.0.10", "5", "--csv", new_path.string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused_new.exit_code, 1);
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old content");
    EXPECT_FALSE(std::filesystem::exists(new_path));
    std::filesystem::remove_all(dir);
}

// Links are checked without following them to decide what is there: a dangling link is refused
// and left as it is, without its target being made; a link to a file checks the file unchanged.
TEST(ScanCommand, ACsvPathThatIsALinkIsCheckedWithoutChangingAnything) {
    const auto dir = std::filesystem::temp_directory_path() / ("korvo-scan-links-" + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    const auto target = dir / "target.csv";
    const auto dangling = dir / "dangling.csv";
    std::filesystem::create_symlink(target, dangling);

    // The link exists but its target does not. Opening such a path for writing in the usual way
    // would create the target, which the checks below rule out.
    const auto refused = run_scanner({"scan", "10.0.0.0/16", "--csv", dangling.string()}, {}, 20s);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "korvo37-scan: Could not save " + dangling.string() + ": No such file or directory (os error 2)\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling)) << "the link was removed";
    // symlink_status does not follow links, so an entry of any kind under the target's name would
    // be noticed here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target))) << "the link's target was made";

    // Making the target turns the same link into a working one, so the second run meets a path
    // that differs from the first only in this.
    std::ofstream(target) << "old content";
    // The pre-check passes; the refused range then ends the run before any scan.
    const auto checked = run_scanner({"scan", "10.77.0.10", "5", "--csv", dangling.string()});
    EXPECT_EQ(checked.exit_code, 1);
    // The exit code is 1 whether the path or the range is refused, so it cannot tell the two
    // apart. The missing "Could not save" is what shows that the path was accepted.
    EXPECT_EQ(checked.err.find("Could not save"), std::string::npos) << checked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old content");
    std::filesystem::remove_all(dir);
}

TEST(ScanCommand, AdapterMustBeOneOfTheListedAddresses) {
    auto net = create_linked_namespaces();
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24") && net->add_scanner_address("10.79.1.5/16"));
    auto refused = scan_in(net->scanner, {"scan", "--adapter", "10.78.0.9"});
    const auto run = refused.finish(30s);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "korvo37-scan: no adapter has the address \"10.78.0.9\"; choose one of 10.78.0.1 (scan0), "
              "10.79.1.5 (scan0)\n");
    EXPECT_EQ(run.out, "");
    auto chosen = scan_in(net->scanner, {"scan", "--adapter", "10.79.1.5"});
    EXPECT_EQ(chosen.finish(60s).exit_code, 3) << "a listed adapter is accepted; nothing is found";
}

// Display width: a Greek letter takes one column and a Chinese character two, so that the columns
// after them line up on a terminal.
TEST(ScanCommand, TableColumnsStayStraightWithWideAndNonAsciiText) {
    const auto ns = create_namespace();
    ASSERT_TRUE(ns);
    const struct {
        const char* address;
        const char* mac;
        const char* identity;
        const char* status;
    } units[] = {
        {"127.0.0.10", "02:4B:37:00:01:0A (eth0)", R"({"NAME":"ORB","VERSION":"3.1.0-β2"})", R"({"STATUS":"OK"})"},
        {"127.0.0.11", "02:4B:37:00:01:0B (eth0)", R"({"NAME":"ORB","VERSION":"1.0"})", R"({"STATUS":"故障"})"},
        {"127.0.0.12", "02:4B:37:00:01:0C (wlan0)", R"({"NAME":"SPIRE","VERSION":"2.0"})", R"({"STATUS":"OK"})"},
        // A status that would clear the screen and set the terminal's title, shown escaped.
        {"127.0.0.13", "02:4B:37:00:01:0D (eth0)", R"({"NAME":"ORB","VERSION":"1.0"})",
         R"({"STATUS":"\u001b]0;owned\u0007\u001b[2J"})"},
    };
    // Keeps the units alive until the test ends. A server held only inside the loop would be gone
    // before the scan starts.
    std::vector<std::unique_ptr<FakeUnit>> servers;
    for (const auto& unit : units) {
        // On Linux a socket belongs to the network namespace in which it is made, so the server is
        // created inside the one the scanner will run in.
        auto server = run_in(*ns, [&] {
            return std::make_unique<FakeUnit>(FakeUnitOptions{.address = *parse_ipv4(unit.address), .port = 80});
        });
        ASSERT_TRUE(server);
        server->answer("/api/mac", http_answer(200, unit.mac));
        server->answer("/api/identity", http_answer(200, unit.identity));
        server->answer("/api/status", http_answer(200, unit.status));
        servers.push_back(std::move(server));
    }
    auto scanner = scan_in(*ns, {"scan", "127.0.0.10", "13"});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto lines = lines_of(run.out);
    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Product"); });
    ASSERT_GE(lines.end() - header, 4) << run.out;
    // The column where "Status" starts, counted in terminal columns, is where every status starts.
    const auto columns_before = [](const std::string& line, const std::string& text) {
        // Measures the text before the match instead of taking its byte offset. The version
        // 3.1.0-β2 has 9 bytes but fills 8 columns, so counting bytes would put the status after
        // it one column too far to the right.
        const auto at = line.find(text);
        return at == std::string::npos ? std::string::npos : cli::display_width(line.substr(0, at));
    };
    const auto status_column = columns_before(*header, "Status");
    EXPECT_EQ(columns_before(header[1], "OK"), status_column) << header[1];
    EXPECT_EQ(columns_before(header[2], "故障"), status_column) << header[2];
    EXPECT_EQ(columns_before(header[3], "OK"), status_column) << header[3];
    EXPECT_NE(header[1].find("3.1.0-β2"), std::string::npos);
    // Five lines are the heading and four rows. The check above asked for four only, which covers
    // the rows used up to here.
    ASSERT_GE(lines.end() - header, 5) << run.out;
    // The status appears in capitals, yet the x of the escapes stays small: the letters are
    // capitalised first and the control characters escaped afterwards. The other order would print
    // \X1B.
    EXPECT_EQ(columns_before(header[4], "\\x1B]0;OWNED\\x07\\x1B[2J"), status_column) << header[4];
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << "no raw escape, in the table or the found lines";
}

TEST(ScanCommand, NoDiscoveryChecksOnlyTheListedRangesAndTheWorkbookRecordsEachPart) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    const TempFolder folder;
    const auto path = folder.path / "again.xlsx";
    auto scanner =
        scan_in(site->net.scanner, {"scan", "10.77.0.15, 10.77.0.10-11", "--no-discovery", "--xlsx", path.string()});
    const auto run = scanner.finish(60s);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // The units' side counts the discovery searches that reach it, so zero shows that none
    // arrived, not merely that none was reported.
    EXPECT_EQ(search_count(*site), 0u);
    // Nothing searched is not "no network": the sweep had addresses to check.
    EXPECT_EQ(run.err, "Saved 3 units to " + path.string() + "\n");
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(),
                                 std::regex(R"(Scan complete: 3 units found in \d+\.\d s, 3 addresses checked\.)")))
        << lines.back();
    const json book = read_workbook(path);
    ASSERT_FALSE(book.is_null());
    EXPECT_EQ(book["Units"]["rows"].size(), 4u);
    std::map<std::string, json> facts;
    for (const json& row : book["Scan"]["rows"]) {
        if (row[0]["value"].is_string()) {
            facts.emplace(row[0]["value"], row[1]["value"]);
        }
    }
    // The parts stay in the order in which they were typed, not sorted, and the short end "11" is
    // written out as a full address.
    EXPECT_EQ(facts["Range"], "10.77.0.15, 10.77.0.10-10.77.0.11 (3 addresses)");
}

TEST(ScanCommand, NothingFoundEndsWithStatusThree) {
    auto net = create_linked_namespaces();
    // The far end has an address but no unit is started there, so the network works and the search
    // simply gets no answer.
    ASSERT_TRUE(net && net->add_scanner_address("10.78.0.1/24") && net->add_units_address("10.78.0.2/24"));
    auto scanner = scan_in(net->scanner, {"scan"});
    const auto run = scanner.finish(60s);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    // The whole output must match, so no table heading is printed when nothing is found. Without a
    // range there is also no count of addresses checked.
    EXPECT_TRUE(std::regex_match(run.out, std::regex(R"(Scan complete: 0 units found in \d+\.\d s\.\n)"))) << run.out;
}

// A computer with no network: nothing to list and nothing to search, but listening when asked, so
// that a cable plugged in later still finds the units.
TEST(ScanCommand, WithNoAdapterBothCommandsSaySoOnStandardError) {
    auto ns = create_namespace();
    ASSERT_TRUE(ns);
    auto adapters = scan_in(*ns, {"adapters"});
    const auto listed = adapters.finish(30s);
    // The two commands report the same situation with different codes: listing fails with 1, while
    // the scan counts as one that found nothing and ends with 3.
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "No active network connection found\n");

    auto scanner = scan_in(*ns, {"scan"});
    const auto run = scanner.finish(30s);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_EQ(run.err, "No network connection to search.\n");

    auto listener = scan_in(*ns, {"scan", "--listen"});
    EXPECT_EQ(listener.finish(8s).exit_code, -1);  // still listening
    // A finish that runs out of time leaves the program running, so it can still be signalled here
    // and waited for again.
    listener.signal(SIGINT);
    const auto listened = listener.finish(30s);
    EXPECT_NE(listened.err.find("Listening for units still starting up"), std::string::npos) << listened.err;
}

TEST(ScanCommand, CtrlCStopsTheScan) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    // Above 10.77.0.30 nobody answers: the sweep would take several connect time-outs.
    auto scanner = scan_in(site->net.scanner, {"scan", "10.77.0.10", "254"});
    // Waits for the first unit before interrupting, so the signal arrives while the scan is under
    // way and there is something to report. The range of 245 addresses leaves time for that.
    ASSERT_TRUE(scanner.wait_for_line([](const std::string& line) { return line.starts_with("found"); }, 30s));
    scanner.signal(SIGINT);
    const auto run = scanner.finish(30s);
    // 130 is the shell's convention for a program ended by Ctrl+C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
    EXPECT_TRUE(run.err.starts_with("Stopping…\n")) << run.err;
    // How many units were found by then depends on timing, so any number is accepted, with "unit"
    // or "units" to go with it. The line must be the last of the output.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nStopped: \d+ units? found so far\.\n$)"))) << run.out;
}

TEST(ScanCommand, ListeningGoesOnAfterTheSummaryUntilCtrlC) {
    const auto site = start_unit_site();
    ASSERT_TRUE(site);
    auto scanner = scan_in(site->net.scanner, {"scan", "--listen", "--json"});
    // Gives back the line itself, which is parsed next. Waiting for it makes sure that the time
    // measured below is spent listening and not still scanning.
    const auto summary = scanner.wait_for_line(is_summary_line, 30s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(json::parse(*summary)["listening"], true);
    EXPECT_EQ(scanner.finish(1500ms).exit_code, -1) << "still listening";
    scanner.signal(SIGINT);
    const auto run = scanner.finish(30s);
    // An interrupt gives 130 even though the scan itself had already been completed and summed up.
    EXPECT_EQ(run.exit_code, 130) << run.err;
}

TEST(ScanCommand, RefusalsAndUsageErrors) {
    // None reaches the network: the range, in two arguments or in one, is refused before the scan starts.
    for (const std::vector<std::string>& range : {std::vector<std::string>{"10.77.0.10", "5"}, {"10.77.0.10-5"}}) {
        std::vector<std::string> args{"scan"};
        args.insert(args.end(), range.begin(), range.end());
        const auto refused = run_scanner(args);
        EXPECT_EQ(refused.exit_code, 1) << range.front();
        EXPECT_EQ(refused.err, "korvo37-scan: The end address must not come before the start address.\n");
        EXPECT_EQ(refused.out, "");
    }
    // Parts are counted from 1 and the offending one is quoted as typed, so the user can find it
    // in a longer list.
    const auto part_refused = run_scanner({"scan", "10.77.0.10, 10.77.0.9-5"});
    EXPECT_EQ(part_refused.exit_code, 1);
    EXPECT_EQ(part_refused.err,
              "korvo37-scan: Range part 2, \"10.77.0.9-5\": The end address must not come before the start address.\n");
    // Mistakes in the command line itself, which end with 2 and the usage text. The backward
    // ranges above are well-formed commands with a value that is refused, and end with 1.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"scan", "--bogus"}, "unknown option \"--bogus\""},
        {{"scan", "10.0.0.1", "-x"}, "unknown option \"-x\""},
        {{"scan", "1.2.3.4", "5", "6"}, "unexpected argument \"6\""},
        {{"scan", "--csv"}, "--csv needs a value"},
        {{"scan", "--json", "--csv", "-"}, "--json and --csv - would both write to standard output"},
        {{"scan", "--compare"}, "--compare needs a value"},
        {{"scan", "--no-discovery"}, "--no-discovery needs the addresses to check"},
        {{"scan", "10.0.0.1", "--no-discovery", "--listen"},
         "--listen listens for discovery, which --no-discovery leaves out"},
        {{"adapters", "x"}, "adapters takes no arguments"},
    };
    for (const auto& c : cases) {
        const auto run = run_scanner(c.args);
        // Each case has at least two arguments, so args[1] can be used as the label. A new case
        // with the command alone would need another one.
        EXPECT_EQ(run.exit_code, 2) << c.args[1];
        // The usage shown must be that of the command given, args[0]. Only the start of the output
        // is compared, which leaves the rest of the usage text free to change.
        EXPECT_TRUE(run.err.starts_with("korvo37-scan: " + c.error + "\nusage: korvo37-scan " + c.args[0])) << run.err;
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
    // The suggested range of a /24 leaves out its first and last address, .0 and .255, so 256 - 2
    // = 254 remain, the adapter's own address included. The note is empty here, and the trailing
    // spaces its column may leave are allowed.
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
