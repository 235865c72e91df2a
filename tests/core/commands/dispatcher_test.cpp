#include "core/commands/dispatcher.hpp"

#include "core/adapters/adapter.hpp"
#include "core/commands/adapter_json.hpp"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace korvo {
namespace {

using nlohmann::json;

// The arguments would suit plan_range, so the name alone causes the refusal. The name is echoed
// untrimmed: "plan_range " with its trailing space gives two spaces before "not found".
TEST_F(CommandsTest, NamesAreMatchedExactly) {
    for (const char* name : {"Start_Scan", "PLAN_RANGE", "plan_range ", "planRange", "", "stop-scan"}) {
        EXPECT_EQ(shown(call(name, {{"start", ""}, {"end", ""}})),
                  "error: Command " + std::string(name) + " not found");
    }
}

TEST_F(CommandsTest, ListAdaptersAnswersTheListUnchanged) {
    const auto answer = call("list_adapters", json::object());
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The expected list is read from the machine running the test, so nothing about its content is
    // assumed; the adapters must merely stay the same between the two reads.
    EXPECT_EQ(answer.value(), nlohmann::ordered_json(list_adapters()));
}

TEST_F(CommandsTest, PlanRangeAnswers) {
    const struct {
        json args;
        std::string shown;
    } cases[] = {
        {{{"start", "192.168.1.0/24"}, {"end", ""}},
         R"({"first":"192.168.1.1","last":"192.168.1.254","count":254,"parts":["192.168.1.0/24"]})"},
        {{{"start", "  "}, {"end", ""}}, "null"},
        {{{"start", "\t"}, {"end", "\xC2\xA0"}, {"unused", 5}}, "null"},
        {{{"start", "192.168.1.10"}, {"end", "5"}}, "error: The end address must not come before the start address."},
        {{{"start", ""}, {"end", "50"}}, "error: Enter a start address or a network such as 192.168.1.0/24."},
        {{{"start", "10.77.0.10-14, 10.78.0.0/24, 10.77.0.12"}, {"end", ""}},
         R"({"first":"10.77.0.10","last":"10.78.0.254","count":259,)"
         R"("parts":["10.77.0.10-10.77.0.14","10.78.0.0/24","10.77.0.12"]})"},
        {{{"start", "192.168.1.0/24"}},
         "error: invalid args `end` for command `plan_range`: command plan_range missing required key end"},
        {{{"end", 5}},  // the first argument in order decides
         "error: invalid args `start` for command `plan_range`: command plan_range missing required key start"},
        {{{"start", 192}, {"end", ""}},
         "error: invalid args `start` for command `plan_range`: type must be string, but is number"},
        {{{"start", ""}, {"end", nullptr}},
         "error: invalid args `end` for command `plan_range`: type must be string, but is null"},
        {json::array({"192.168.1.0/24", ""}),
         "error: invalid args `start` for command `plan_range`: command plan_range missing required key start"},
        {json(nullptr),
         "error: invalid args `start` for command `plan_range`: command plan_range missing required key start"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(call("plan_range", c.args)), c.shown) << c.args.dump();
    }
}

TEST_F(CommandsTest, StartScanArgumentsAreRefusedBeforeAnyScanStarts) {
    // A scan already registered must not be stopped by a refused call.
    const std::shared_ptr<StopSignal> running = make_stop_signal();
    // Only a signal is registered, with no scan behind it; the test keeps its own pointer so that
    // it can later check both the flag and the identity.
    app.scan_state.current = running;
    // Valid in type only: end 5 lies before .10, so even the calls whose arguments all decode are
    // refused at the range, and no case starts a real scan.
    const json valid = {
        {"start", "192.168.1.10"}, {"end", "5"}, {"adapter", nullptr}, {"listen", false}, {"onEvent", known_channel}};
    const auto with = [&](const char* key, json value) {
        json args = valid;
        args[key] = std::move(value);
        return args;
    };
    const auto without = [&](const char* key) {
        json args = valid;
        args.erase(key);
        return args;
    };
    const struct {
        json args;
        std::string shown;
    } cases[] = {
        {with("listen", "true"),
         "error: invalid args `listen` for command `start_scan`: type must be boolean, but is string"},
        {with("listen", 1),
         "error: invalid args `listen` for command `start_scan`: type must be boolean, but is number"},
        {without("listen"),
         "error: invalid args `listen` for command `start_scan`: command start_scan missing required key listen"},
        {with("adapter", 3),
         "error: invalid args `adapter` for command `start_scan`: type must be string, but is number"},
        {with("start", json::array()),
         "error: invalid args `start` for command `start_scan`: type must be string, but is array"},
        {without("onEvent"),
         "error: invalid args `onEvent` for command `start_scan`: command start_scan missing required key onEvent"},
        {with("onEvent", "1"),
         "error: invalid args `onEvent` for command `start_scan`: type must be an unsigned channel id, but is string"},
        {with("onEvent", -1),
         "error: invalid args `onEvent` for command `start_scan`: type must be an unsigned channel id, but is number"},
        {with("onEvent", 1.0),
         "error: invalid args `onEvent` for command `start_scan`: type must be an unsigned channel id, but is number"},
        {with("onEvent", 77), "error: invalid args `onEvent` for command `start_scan`: no event channel with id 77"},
        {with("discovery", "no"),
         "error: invalid args `discovery` for command `start_scan`: type must be boolean, but is string"},
        // Arguments after the failing one are not examined.
        {with("end", false), "error: invalid args `end` for command `start_scan`: type must be string, but is boolean"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(call("start_scan", c.args)), c.shown) << c.args.dump();
    }
    {
        std::lock_guard lock(front->mutex);
        // Only 77 got as far as the facility. The malformed ids were refused while decoding, and
        // the discovery case, which carries the known channel, failed before that channel was
        // opened.
        EXPECT_EQ(front->channels_asked, std::vector<std::uint64_t>({77}));  // the end refusal came before onEvent
        EXPECT_TRUE(front->events.empty());
    }

    // Decoded arguments with a refused range: the range's sentence, still nothing started or stopped.
    // A missing adapter is the same as null.
    EXPECT_EQ(shown(call("start_scan", without("adapter"))),
              "error: The end address must not come before the start address.");
    EXPECT_EQ(shown(call("start_scan", valid)), "error: The end address must not come before the start address.");
    EXPECT_EQ(shown(call("start_scan", with("start", "10.0.0.1, 10.0.0.0/33"))),
              "error: Range part 2, \"10.0.0.0/33\": \"10.0.0.0/33\" has an invalid prefix length; use 16 to 32, for "
              "example 192.168.1.0/24.");
    // An adapter that is no address is refused as the command line refuses it, naming the choices.
    json unknown_adapter = with("end", "50");
    unknown_adapter["adapter"] = "eth0";
    EXPECT_TRUE(shown(call("start_scan", unknown_adapter))
                    .starts_with("error: invalid args `adapter` for command `start_scan`: no adapter has the address "
                                 "\"eth0\"; "))
        << shown(call("start_scan", unknown_adapter));
    EXPECT_FALSE(stop_requested(*running));
    EXPECT_EQ(app.scan_state.current, running);
}

TEST_F(CommandsTest, StopScanSetsTheCurrentFlagOnceAndAlwaysAnswersNull) {
    EXPECT_EQ(shown(call("stop_scan", json::object())), "null");  // nothing running

    const std::shared_ptr<StopSignal> running = make_stop_signal();
    app.scan_state.current = running;
    EXPECT_EQ(shown(call("stop_scan", json(nullptr))), "null");
    EXPECT_TRUE(stop_requested(*running));
    // Stopping also clears the current signal, so the next stop finds nothing running and still
    // answers null.
    EXPECT_EQ(app.scan_state.current, nullptr);
    EXPECT_EQ(shown(call("stop_scan", json::object())), "null");
}

TEST_F(CommandsTest, CopyTextPassesTheTextUnchanged) {
    // Surrounding spaces, an empty text, a non-ASCII letter and a line break are included because
    // trimming or re-encoding would alter them.
    for (const char* text : {"  192.168.1.20 ", "", "AA:BB:CC:DD:EE:FF", "\xC3\xBC\n"}) {
        EXPECT_EQ(shown(call("copy_text", {{"text", text}})), "null");
    }
    {
        std::lock_guard lock(front->mutex);
        EXPECT_EQ(front->copied, std::vector<std::string>({"  192.168.1.20 ", "", "AA:BB:CC:DD:EE:FF", "\xC3\xBC\n"}));
    }
    EXPECT_EQ(shown(call("copy_text", json::object())),
              "error: invalid args `text` for command `copy_text`: command copy_text missing required key text");
    EXPECT_EQ(shown(call("copy_text", {{"text", nullptr}})),
              "error: invalid args `text` for command `copy_text`: type must be string, but is null");

    front->copy_failure = "the clipboard is owned by another program";
    EXPECT_EQ(shown(call("copy_text", {{"text", "x"}})),
              "error: Could not copy: the clipboard is owned by another program");
}

TEST_F(CommandsTest, OpenUnitTakesOnlyStrictAddresses) {
    EXPECT_EQ(shown(call("open_unit", {{"ip", "192.168.1.20"}})), "null");
    EXPECT_EQ(shown(call("open_unit", {{"ip", "10.0.0.7"}})), "null");
    for (const char* text : {" 192.168.1.20", "192.168.1.20 ", "192.168.001.20", "::1", "fe80::1", "unit.local",
                             "localhost", "192.168.1", "192.168.1.256", "", "http://192.168.1.20"}) {
        EXPECT_EQ(shown(call("open_unit", {{"ip", text}})), "error: Not an IP address: " + std::string(text));
    }
    {
        std::lock_guard lock(front->mutex);
        // Two entries only, so none of the refused texts reached the browser. The command builds
        // the whole URL itself from the checked address.
        EXPECT_EQ(front->opened,
                  std::vector<std::string>({"http://192.168.1.20/api/status", "http://10.0.0.7/api/status"}));
    }
    EXPECT_EQ(shown(call("open_unit", {{"ip", 192}})),
              "error: invalid args `ip` for command `open_unit`: type must be string, but is number");

    front->open_failure = "No such file or directory (os error 2)";
    EXPECT_EQ(shown(call("open_unit", {{"ip", "192.168.1.20"}})),
              "error: Could not open the browser: No such file or directory (os error 2)");
}

// Whatever a command's facilities throw, the call is answered once with a sentence, and the
// process goes on answering.
TEST_F(CommandsTest, ACommandThatThrowsStillAnswersWithASentence) {
    app.facilities.copy_text = [](const std::string&) -> Result<Done> {
        throw std::runtime_error("the clipboard broke");
    };
    app.facilities.open_channel = [](std::uint64_t) -> std::optional<EventSink> { throw std::bad_alloc(); };
    // An int is no std::exception and carries no message, hence the general "an unexpected error"
    // below. The bad_alloc gets a fixed sentence about memory, while the runtime_error's own text
    // is passed on.
    front->save_file = [](SaveDialogRequest, std::function<void(SaveDialogAnswer)>) { throw 42; };
    const struct {
        const char* name;
        json args;
        std::string shown;
    } cases[] = {
        {"copy_text", {{"text", "x"}}, "error: The command copy_text could not finish: the clipboard broke."},
        {"start_scan",
         {{"start", ""}, {"end", ""}, {"listen", false}, {"onEvent", known_channel}},
         "error: The command start_scan could not finish: there is not enough memory."},
        {"export_csv",
         {{"devices", json::array()}, {"fileName", "a.csv"}},
         "error: The command export_csv could not finish: an unexpected error."},
    };
    // Six throwing calls run on a runtime started with 2, so if each throw cost a thread, later
    // calls would get no answer.
    for (int round = 0; round < 2; ++round) {  // the runtime's threads all survive
        for (const auto& c : cases) {
            EXPECT_EQ(shown(call(c.name, c.args)), c.shown);
        }
    }
    // An ordinary command must still work afterwards; a /30 leaves two usable addresses, .1 and
    // .2.
    EXPECT_EQ(shown(call("plan_range", {{"start", "10.0.0.0/30"}, {"end", ""}})),
              R"({"first":"10.0.0.1","last":"10.0.0.2","count":2,"parts":["10.0.0.0/30"]})");
}

}  // namespace
}  // namespace korvo
