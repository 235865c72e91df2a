/*
 * Runs the export_csv command end to end and checks its three visible results: the answer text,
 * the request the save dialog received and the bytes on disk. A test first scripts the dialog with
 * answer_dialog_with, then sends JSON arguments through the fixture's call, which returns once the
 * command has answered. The path the dialog answers decides the file format, and a refused
 * argument must leave the recorded requests as they were. Checks that read workbook cells run on
 * Linux, where the workbook reader is included. The tests for open dialogs and long lists cover
 * limits of the command rather than file content.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "core/commands/constants.hpp"
#include "core/compare/unit_notes.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"
#include "platform/os_error.hpp"
#include "support/address_values.hpp"
#include "support/temp_folder.hpp"
#ifdef __linux__
#include "support/workbook_reader.hpp"
#endif

namespace korvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the \r\n line ends as they are on disk, so contents compare byte for byte. A
// file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// comparison.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two addresses and a firmware with a leading minus make the CSV rules visible: the addresses
// share one cell, separated by a space, and -1.2 is written as '-1.2, so that a spreadsheet takes
// it as text and not as a formula.
Device unit() {
    Device device;
    device.key = "AA:BB:CC:DD:EE:01";
    device.mac = testing::as_mac("AA:BB:CC:DD:EE:01");
    device.ips = testing::ips({"192.168.1.20", "10.0.0.7"});
    device.interface = "eth0";
    device.product = Product::Spire;
    device.firmware = "-1.2";
    device.status = "OK";
    return device;
}

class ExportCsvTest : public CommandsTest {
protected:
    const testing::TempFolder dir{"korvo-export"};
    std::vector<SaveDialogRequest> requests;  // touched only by the dialog's own thread, joined below
    std::vector<std::thread> dialog_threads;

    // The dialog answers from a thread of its own, as the window's thread would.
    void answer_dialog_with(SaveDialogAnswer answer) {
        // Each call replaces the handler set before, so a test can script a different answer for
        // its next export. The answer is captured by value because the handler runs after this
        // method has returned.
        front->save_file = [this, answer](SaveDialogRequest request, std::function<void(SaveDialogAnswer)> done) {
            // Recorded before the answering thread starts, so a test that has got its answer
            // through done can read the request.
            requests.push_back(request);
            // The thread owns its copies of answer and done, since both must outlive this handler.
            // It is kept in dialog_threads for TearDown to join.
            dialog_threads.emplace_back([answer, done = std::move(done)] { done(answer); });
        };
    }

    void TearDown() override {
        // Destroying a thread that is still joinable ends the whole process. Joining before the
        // base class is torn down also means that no done callback is still running while the
        // fixture goes away.
        for (auto& thread : dialog_threads) {
            thread.join();
        }
        CommandsTest::TearDown();
    }
};

TEST_F(ExportCsvTest, WritesTheChosenFileAndAnswersItsPath) {
    const fs::path path = dir.path / "units.csv";
    answer_dialog_with(path);
    const std::vector<Device> devices = {unit()};
    // The slash in the file name must not reach the dialog as a path: "../Korvo 37 units.csv" is
    // offered as "..Korvo 37 units.csv", with the slash dropped and the dots kept.
    const auto answer = call("export_csv", {{"devices", devices_json(devices)}, {"fileName", "../Korvo 37 units.csv"}});
    EXPECT_EQ(shown(answer), json(path.string()).dump());
    EXPECT_EQ(read_all(path), csv_content(devices));
    // The comparison with csv_content would still hold if the format itself changed, so the
    // literal fixes it: a UTF-8 byte order mark, the header, \r\n after each row.
    EXPECT_EQ(read_all(path),
              "\xEF\xBB\xBFProduct,IP Address,MAC Address,Interface,Firmware,Status\r\n"
              "Spire,192.168.1.20 10.0.0.7,AA:BB:CC:DD:EE:01,eth0,'-1.2,OK\r\n");

    // An ASSERT, because the lines below index the first request and must not run on an empty
    // vector.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save the list of units");
    EXPECT_EQ(requests[0].suggested_name, "..Korvo 37 units.csv");
    // The CSV is offered first, as the suggested name's extension says; the workbook beside it.
    ASSERT_EQ(requests[0].filters.size(), 2u);
    EXPECT_EQ(requests[0].filters[0].name, "CSV (Excel)");
    EXPECT_EQ(requests[0].filters[0].extension, "csv");
    EXPECT_EQ(requests[0].filters[1].name, "Excel workbook");
    EXPECT_EQ(requests[0].filters[1].extension, "xlsx");
}

TEST_F(ExportCsvTest, ANameEndingInXlsxGetsTheWorkbookWithTheScanRecord) {
    // A scan without an end time is valid, so ended may be null.
    const json scan = {{"started", 1797410525000},
                       {"ended", nullptr},
                       {"adapter", {{"name", "Ethernet"}, {"ip", "10.77.0.5"}, {"prefix", 24}}},
                       {"range", {{"first", "10.77.0.1"}, {"last", "10.77.0.254"}, {"count", 254}}}};
    // Both spellings must give a workbook: the extension is matched without regard to case.
    for (const char* name : {"units.xlsx", "UNITS.XLSX"}) {
        const fs::path path = dir.path / name;
        answer_dialog_with(path);
        // The suggested name says CSV while the chosen path says xlsx; the chosen path wins.
        const json args = {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"scan", scan}};
        EXPECT_EQ(shown(call("export_csv", args)), json(path.string()).dump());
        EXPECT_TRUE(read_all(path).starts_with("PK\x03\x04")) << "a workbook is a zip archive";
#ifdef __linux__
        const json book = testing::read_workbook(path);
        ASSERT_FALSE(book.is_null());
        // Row 0 is the header, so row 1 is the unit and its cell 1 the addresses. The workbook
        // puts them on separate lines where the CSV uses a space.
        EXPECT_EQ(book["Units"]["rows"][1][1]["value"], "192.168.1.20\n10.0.0.7");
        EXPECT_EQ(book["Scan"]["rows"][2][1]["value"], "Ethernet (10.77.0.5/24)");
        EXPECT_EQ(book["Scan"]["rows"][3][1]["value"], "10.77.0.0/24");
        EXPECT_EQ(book["Scan"]["rows"][4][1]["value"], "10.77.0.1 - 10.77.0.254 (254 addresses)");
#endif
        // Where file names ignore case, both spellings are the same file, and a leftover from the
        // first round could pass for the second export.
        fs::remove(path);
    }
#ifdef __linux__
    // A range of several parts, as plan_range answered it: every part is recorded.
    json parted = scan;
    parted["range"] = {{"first", "10.77.0.10"},
                       {"last", "10.78.0.254"},
                       {"count", 259},
                       {"parts", {"10.77.0.10-10.77.0.14", "10.78.0.0/24"}}};
    const fs::path parted_path = dir.path / "parts.xlsx";
    answer_dialog_with(parted_path);
    ASSERT_TRUE(
        call("export_csv", {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"scan", parted}}).ok());
    EXPECT_EQ(testing::read_workbook(parted_path)["Scan"]["rows"][4][1]["value"],
              "10.77.0.10-10.77.0.14, 10.78.0.0/24 (259 addresses)");
#endif
    // Any other name keeps today's CSV, with or without a scan record.
    const fs::path other = dir.path / "units.txt";
    answer_dialog_with(other);
    EXPECT_EQ(shown(call("export_csv", {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"scan", scan}})),
              json(other.string()).dump());
    EXPECT_EQ(read_all(other), csv_content({unit()}));
}

TEST_F(ExportCsvTest, WhileAComparisonIsActiveTheFileCarriesItsColumn) {
    // Same unit, older firmware: the only difference the comparison can report. The saved list
    // holds '-1.1 with the apostrophe, yet the Change cell reads -1.1, so reading an earlier list
    // has to undo that guard.
    Device earlier_unit = unit();
    earlier_unit.firmware = "-1.1";
    const std::string earlier = csv_content({earlier_unit});
    const fs::path path = dir.path / "compared.csv";
    answer_dialog_with(path);
    const json args = {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"earlier", to_base64(earlier)}};
    EXPECT_EQ(shown(call("export_csv", args)), json(path.string()).dump());
    EXPECT_EQ(read_all(path),
              "\xEF\xBB\xBFProduct,IP Address,MAC Address,Interface,Firmware,Status,Change\r\n"
              "Spire,192.168.1.20 10.0.0.7,AA:BB:CC:DD:EE:01,eth0,'-1.2,OK,Firmware -1.1 \u2192 -1.2\r\n");

    // A list that cannot be read is refused before the dialog is shown.
    const json unreadable = {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"earlier", to_base64("x")}};
    EXPECT_EQ(shown(call("export_csv", unreadable)),
              "error: Cannot compare with this file: line 1: not a list of units saved by the Korvo 37 IP Scanner.");
    // Still the one request from the first export, so the unreadable list never got as far as a
    // dialog.
    EXPECT_EQ(requests.size(), 1u);
}

#ifdef __linux__
// The workbook's Notes column: the notes sent by device key, else those the comparison carried from
// the earlier workbook. The CSV has none.
TEST_F(ExportCsvTest, TheWorkbookHoldsTheNotesSentElseThoseTheComparisonCarried) {
    // The earlier workbook lists the same unit, with a note, so the comparison has a match from
    // which to carry the note over.
    const auto earlier = workbook_content({unit()}, {}, nullptr, {}, {"from the last visit"});
    ASSERT_TRUE(earlier.ok()) << earlier.error().message;
    std::string typed;  // at the bound: characters are counted, not bytes
    for (std::size_t i = 0; i < max_note_characters; ++i) {
        typed += "\u00e9";
    }
    // A null in notes means the argument is not sent at all; a null in written means an empty
    // cell.
    const struct {
        json notes;
        json written;
    } cases[] = {
        {nullptr, "from the last visit"},
        {{{"AA:BB:CC:DD:EE:01", "typed now <&>"}}, "typed now <&>"},
        {{{"AA:BB:CC:DD:EE:01", typed}}, typed},
        {json::object(), nullptr},  // sent, and none for this unit: the earlier note is not brought back
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path / "units.xlsx";
        answer_dialog_with(path);
        // The earlier file travels as base64 because a JSON string cannot carry the raw bytes of a
        // workbook.
        json args = {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"earlier", to_base64(*earlier)}};
        // Leaving the argument out and sending an empty object differ: the first lets the carried
        // note through, the second clears it.
        if (!c.notes.is_null()) {
            args["notes"] = c.notes;
        }
        EXPECT_EQ(shown(call("export_csv", args)), json(path.string()).dump());
        const json rows = testing::read_workbook(path)["Units"]["rows"];
        // Notes is the last column, after the one the comparison adds, so back() finds it without
        // counting columns.
        EXPECT_EQ(rows[0].back()["value"], "Notes");
        EXPECT_EQ(rows[1].back()["value"], c.written) << c.notes.dump();
        fs::remove(path);
    }
    const fs::path csv = dir.path / "units.csv";
    answer_dialog_with(csv);
    // A note for a key that is not in the list is accepted, and the CSV comes out the same as
    // without notes.
    EXPECT_EQ(shown(call("export_csv",
                         {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}, {"notes", {{"x", "y"}}}})),
              json(csv.string()).dump());
    EXPECT_EQ(read_all(csv), csv_content({unit()}));
}
#endif

TEST_F(ExportCsvTest, AnEmptyListStillWritesTheHeader) {
    const fs::path path = dir.path / "empty.csv";
    answer_dialog_with(path);
    // The name "x" is not offered as it stands; the dialog gets the default "Korvo 37 units.csv".
    EXPECT_EQ(shown(call("export_csv", {{"devices", json::array()}, {"fileName", "x"}})), json(path.string()).dump());
    EXPECT_EQ(read_all(path), "\xEF\xBB\xBFProduct,IP Address,MAC Address,Interface,Firmware,Status\r\n");
    // at() throws if no request was recorded, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(requests.at(0).suggested_name, "Korvo 37 units.csv");
}

TEST_F(ExportCsvTest, CancelAnswersNullAndWritesNothing) {
    answer_dialog_with(DialogCancelled{});
    EXPECT_EQ(shown(call("export_csv", {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}})), "null");
    // The whole folder is checked rather than one name, so a partly written or temporary file left
    // there would fail the test too.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST_F(ExportCsvTest, FailuresAreSentences) {
    const json args = {{"devices", devices_json({unit()})}, {"fileName", "a.csv"}};
    // An error from the dialog itself is passed on word for word, with only the fixture's "error:
    // " in front.
    answer_dialog_with(Error{"The chosen location is not a local file"});
    EXPECT_EQ(shown(call("export_csv", args)), "error: The chosen location is not a local file");

    // The folder "gone" is never created, so opening the file fails. This error names the path and
    // adds the system's reason.
    const fs::path missing = dir.path / "gone" / "a.csv";
    answer_dialog_with(missing);
#ifdef _WIN32
    // ERROR_PATH_NOT_FOUND, described by the system in its language.
    const std::string reason = os_error_text(std::error_code(3, std::system_category()));
#else
    const std::string reason = "No such file or directory (os error 2)";
#endif
    EXPECT_EQ(shown(call("export_csv", args)), "error: Could not save " + missing.string() + ": " + reason);
}

TEST_F(ExportCsvTest, ArgumentsAreRefusedWithoutShowingTheDialog) {
    // If a bad argument slipped through, this dialog would answer at once: the case would fail
    // with "null" instead of hanging, and requests would no longer be empty.
    answer_dialog_with(DialogCancelled{});
    json bad_device = json(nlohmann::ordered_json(unit()));
    bad_device.erase("product");
    // The cases go from missing keys and wrong JSON types to values of the right type that make no
    // sense: a three-part address, a range whose last address lies before its first, a /33 prefix,
    // and a note one character over the limit.
    const struct {
        json args;
        std::string shown;
    } cases[] = {
        {{{"fileName", "a.csv"}},
         "error: invalid args `devices` for command `export_csv`: command export_csv missing required key devices"},
        {{{"devices", json::object()}, {"fileName", "a.csv"}},
         "error: invalid args `devices` for command `export_csv`: type must be array, but is object"},
        {{{"devices", json::array()}},
         "error: invalid args `fileName` for command `export_csv`: command export_csv missing required key fileName"},
        {{{"devices", json::array()}, {"fileName", 3}},
         "error: invalid args `fileName` for command `export_csv`: type must be string, but is number"},
        {{{"devices", json::array()}, {"fileName", "a.csv"}, {"scan", 3}},
         "error: invalid args `scan` for command `export_csv`: type must be object, but is number"},
        {{{"devices", json::array()}, {"fileName", "a.csv"}, {"scan", {{"started", "08:42"}}}},
         "error: invalid args `scan` for command `export_csv`: started must be milliseconds since 1970 or null"},
        {{{"devices", json::array()}, {"fileName", "a.csv"}, {"scan", {{"adapter", {{"name", "x"}, {"ip", "1.2.3"}}}}}},
         "error: invalid args `scan` for command `export_csv`: adapter must be {\"name\", \"ip\", \"prefix\"} or "
         "null"},
        {{{"devices", json::array()},
          {"fileName", "a.csv"},
          {"scan", {{"range", {{"first", "10.0.0.9"}, {"last", "10.0.0.1"}}}}}},
         "error: invalid args `scan` for command `export_csv`: range must be {\"first\", \"last\"} in order or null"},
        {{{"devices", json::array()},
          {"fileName", "a.csv"},
          {"scan", {{"range", {{"first", "10.0.0.1"}, {"last", "10.0.0.9"}, {"parts", {"10.0.0.1", "10.0.0.0/33"}}}}}}},
         "error: invalid args `scan` for command `export_csv`: range parts must be the texts of ranges"},
        {{{"devices", json::array()}, {"fileName", "a.csv"}, {"notes", json::array({"x"})}},
         "error: invalid args `notes` for command `export_csv`: type must be object, but is array"},
        {{{"devices", json::array()}, {"fileName", "a.csv"}, {"notes", {{"AA:BB:CC:DD:EE:01", 3}}}},
         "error: invalid args `notes` for command `export_csv`: the note of AA:BB:CC:DD:EE:01 must be a string, but "
         "is number"},
        {{{"devices", json::array()},
          {"fileName", "a.csv"},
          {"notes", {{"AA:BB:CC:DD:EE:01", std::string(max_note_characters + 1, 'x')}}}},
         "error: invalid args `notes` for command `export_csv`: the note of AA:BB:CC:DD:EE:01 is longer than 1000 "
         "characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(call("export_csv", c.args)), c.shown) << c.args.dump();
    }
    // Only the start of this message is compared, up to the command name.
    const auto refused = call("export_csv", {{"devices", json::array({bad_device})}, {"fileName", "a.csv"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.starts_with("invalid args `devices` for command `export_csv`: "))
        << refused.error().message;
    EXPECT_TRUE(requests.empty());
}

TEST_F(ExportCsvTest, AnOpenDialogHoldsNoRuntimeThread) {
    // More dialogs wait than the runtime has threads; another export and a copy are still answered.
    std::vector<std::function<void(SaveDialogAnswer)>> open_dialogs;
    // Exports may reach the handler on different threads while the test thread reads the list, so
    // each access to open_dialogs takes this lock.
    std::mutex open_mutex;
    front->save_file = [&](SaveDialogRequest request, std::function<void(SaveDialogAnswer)> done) {
        std::lock_guard lock(open_mutex);
        // The suggested name tells the exports apart: "last.csv" is cancelled at once, while the
        // others have their callback stored and stay open.
        if (request.suggested_name == "last.csv") {
            done(DialogCancelled{});
        } else {
            open_dialogs.push_back(std::move(done));
        }
    };
    const json held = {{"devices", json::array()}, {"fileName", "held.csv"}};
    std::vector<std::shared_ptr<PendingAnswer>> waiting;
    for (int i = 0; i < 3; ++i) {
        // Unlike call, send does not wait: it returns a pending answer, so three exports can be
        // open together.
        waiting.push_back(send("export_csv", held));
    }
    // If a waiting dialog kept a runtime thread busy, this export and the copy after it would find
    // none free and get no answer.
    EXPECT_EQ(shown(call("export_csv", {{"devices", json::array()}, {"fileName", "last.csv"}})), "null");
    EXPECT_EQ(shown(call("copy_text", {{"text", "x"}})), "null");

    // All three dialogs were shown (each export reached its dialog) and are still open.
    for (int tries = 0; tries < 200; ++tries) {
        {
            std::lock_guard lock(open_mutex);
            if (open_dialogs.size() == 3) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The callbacks are moved out under the lock and called later without it.
    std::vector<std::function<void(SaveDialogAnswer)>> to_close;
    {
        std::lock_guard lock(open_mutex);
        to_close = std::move(open_dialogs);
    }
    ASSERT_EQ(to_close.size(), 3u);
    for (const auto& pending : waiting) {
        // A wait of zero seconds only looks: no value means that the export is still waiting for
        // its dialog.
        EXPECT_FALSE(pending->wait(std::chrono::seconds(0)).has_value());
    }
    for (auto& done : to_close) {
        done(DialogCancelled{});
    }
    for (const auto& pending : waiting) {
        const auto answer = pending->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(shown(*answer), "null");
    }
}

// A list longer than any scan can find is refused before its units are read: its elements here
// are no devices at all, and only the list one shorter gets as far as its first.
TEST_F(ExportCsvTest, AListLongerThanAnyScanCanFindIsRefusedAtOnce) {
    answer_dialog_with(DialogCancelled{});
    json too_many = json::array();
    // The <= is deliberate: it gives max_devices + 1 elements, one more than allowed.
    for (std::size_t i = 0; i <= commands::max_devices; ++i) {
        too_many.push_back(nullptr);
    }
    const std::string counted =
        "the list holds more units than a scan can find (at most " + std::to_string(commands::max_devices) + ")";
    EXPECT_EQ(shown(call("export_csv", {{"devices", too_many}, {"fileName", "a.csv"}})),
              "error: invalid args `devices` for command `export_csv`: " + counted);
    // The same limit applies to compare_list. Its earlier list "x" is unreadable as well, so this
    // answer also shows that the length is checked first.
    EXPECT_EQ(shown(call("compare_list", {{"devices", too_many}, {"earlier", to_base64("x")}})),
              "error: invalid args `devices` for command `compare_list`: " + counted);
    // Now exactly max_devices elements are left. The call still fails, because null is not a
    // device, but the message must no longer be the one about the length.
    too_many.erase(0);
    const std::string at_most = shown(call("export_csv", {{"devices", too_many}, {"fileName", "a.csv"}}));
    EXPECT_TRUE(at_most.starts_with("error: invalid args `devices`")) << at_most;
    EXPECT_EQ(at_most.find("more than a scan"), std::string::npos) << at_most;
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace korvo
