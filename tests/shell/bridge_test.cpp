/*
 * Follows a page's call from its raw text to the script that answers it. parse_bridge_call reads
 * the envelope, accept_bridge_call adds the page check, the call number and the registering of
 * channels, and run_bridge_call passes the accepted call to a handler or answers with its stored
 * refusal. Two kinds of refusal are kept apart: a bad envelope makes the parse result an error,
 * while a repeated argument leaves the parse successful and sets a refusal inside the call. Other
 * tests fix the text of the scripts sent to the page and the form of the token.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/scan_event_json.hpp"
#include "shell/bridge_call.hpp"

namespace korvo::shell {
namespace {

// The messages below spell these 32 characters out again inside their raw strings, so a new value
// here must be put there too, or the calls expected to pass are refused.
constexpr const char* token = "0123456789abcdef0123456789abcdef";

TEST(BridgeCall, ReadsNameArgumentsAndPassedChannels) {
    auto call = parse_bridge_call(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"start_scan",)"
                                  R"("args":{"start":" 10.0.0.1","end":"","listen":false,"onEvent":3},"channels":[3]})",
                                  token);
    ASSERT_TRUE(call.ok()) << call.error().message;
    EXPECT_EQ(call->command, "start_scan");
    EXPECT_EQ(call->args["start"], " 10.0.0.1");  // passed on untouched
    EXPECT_EQ(call->args["onEvent"], 3);
    EXPECT_EQ(call->channels, std::vector<std::uint64_t>{3});

    // Arguments and channels may be left out: missing arguments read as an empty object, not null,
    // and missing channels as an empty list.
    auto bare = parse_bridge_call(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"stop_scan"})", token);
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->args, nlohmann::json::object());
    EXPECT_TRUE(bare->channels.empty());
}

TEST(BridgeCall, RefusesMessagesThatAreNoCallOfTheAppsOwnPage) {
    // The rows also fix which message wins. A JSON object with a missing, wrong or non-string
    // token gets the page refusal even when its command is fine; text that is no JSON object gets
    // the malformed one.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"cmd":"stop_scan","args":{}})", "Calls are accepted only from the app's own page"},
        {R"({"token":"ffffffffffffffffffffffffffffffff","cmd":"stop_scan"})",
         "Calls are accepted only from the app's own page"},
        {R"({"token":7,"cmd":"stop_scan"})", "Calls are accepted only from the app's own page"},
        {R"({"token":"0123456789abcdef0123456789abcdef","cmd":5})", "The window refused a malformed call"},
        {R"({"token":"0123456789abcdef0123456789abcdef"})", "The window refused a malformed call"},
        {"not json", "The window refused a malformed call"},
        {R"(["stop_scan"])", "The window refused a malformed call"},
    };
    for (const auto& c : cases) {
        const auto call = parse_bridge_call(c.text, token);
        ASSERT_FALSE(call.ok()) << c.text;
        EXPECT_EQ(call.error().message, c.error) << c.text;
    }
}

// The JSON reader keeps the last value of a repeated key, so repeats are caught while the text is
// parsed; a Device given a key twice is refused in the words of the Device reader.
TEST(BridgeCall, ArgumentsThatGiveAKeyTwiceAreRefusedAsTheCommandRefusesThem) {
    // Ends right after the args key, so each case adds its argument object and one closing brace
    // to complete the message.
    const std::string head = R"({"token":"0123456789abcdef0123456789abcdef","cmd":"export_csv","args":)";
    const struct {
        std::string args;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {R"({"devices":[{"key":"a","mac":"x","mac":"y"}],"fileName":"a.csv"})",
         "invalid args `devices` for command `export_csv`: duplicate field `mac`"},
        {R"({"devices":[{"key":"a"},{"key":"b","ips":[],"ips":[]}],"fileName":"a.csv"})",
         "invalid args `devices` for command `export_csv`: duplicate field `ips`"},
        {R"({"fileName":"a.csv","devices":[],"fileName":"b.csv"})",
         "invalid args `fileName` for command `export_csv`: duplicate field `fileName`"},
        // the same key in sibling objects, and nested objects, are no repeat
        {R"({"devices":[{"key":"a","mac":"x"},{"key":"b","mac":"x","extra":{"key":1}}],"fileName":"a.csv"})", ""},
    };
    for (const auto& c : cases) {
        const auto call = parse_bridge_call(head + c.args + "}", token);
        // A repeat does not fail the parse: the command name is known, so the refusal travels
        // inside the call and can name it. In the second case the repeat sits in the second
        // device, and the text gives the top-level argument devices as the place and ips as the
        // field.
        ASSERT_TRUE(call.ok()) << c.args;
        if (c.refusal.empty()) {
            EXPECT_FALSE(call->refusal) << c.args;
        } else {
            ASSERT_TRUE(call->refusal) << c.args;
            EXPECT_EQ(call->refusal->message, c.refusal);
        }
    }
    // head already gives cmd as export_csv, and this adds stop_scan under the same key. A repeat
    // in the envelope leaves the command itself in doubt, so the whole message fails.
    const auto twice = parse_bridge_call(head + R"({},"cmd":"stop_scan"})", token);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "The window refused a malformed call");
}

TEST(BridgeCall, AnswersNameTheirCallAndCarryTheValueOrThePlainErrorText) {
    EXPECT_EQ(answer_json(7, nlohmann::ordered_json(nullptr)), R"({"id":7,"ok":true,"value":null})");
    // ordered_json keeps the order of insertion, so first stays ahead of count; a plain
    // nlohmann::json sorts its keys and would put count first, which breaks the text comparison.
    EXPECT_EQ(answer_json(1, nlohmann::ordered_json{{"first", "10.0.0.1"}, {"count", 2}}),
              R"({"id":1,"ok":true,"value":{"first":"10.0.0.1","count":2}})");
    EXPECT_EQ(answer_json(8, Error{"Command Start_Scan not found"}),
              R"({"id":8,"ok":false,"error":"Command Start_Scan not found"})");
    // Text that is no valid UTF-8 must not break the answer.
    EXPECT_EQ(answer_json(2, nlohmann::ordered_json("a\xFF")), "{\"id\":2,\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
    EXPECT_EQ(answer_script(3, Error{"Scan already running"}),
              R"(window.korvo.__answer({"id":3,"ok":false,"error":"Scan already running"}))");
}

// The receive step of every backend: only the app's page reaches a command, the channels of an
// accepted call are known before it runs, a refused call answers in place of its command, and a
// message without a number is no call at all.
TEST(BridgeCall, TheReceiveStepChecksThePageAndTheEnvelopeBeforeTheCommandRuns) {
    const std::string page = "korvo://app/index.html";
    const std::string call_text =
        R"({"id":7,"token":"0123456789abcdef0123456789abcdef","cmd":"start_scan","args":{"onEvent":3},"channels":[3]})";
    const struct {
        std::string page;
        std::string text;
        const char* error;
    } refused[] = {
        {"https://example.com/", call_text, "Calls are accepted only from the app's own page"},
        {"", call_text, "Calls are accepted only from the app's own page"},  // the page's address is unknown
        {page, R"({"id":7,"token":"ffffffffffffffffffffffffffffffff","cmd":"stop_scan","channels":[3]})",
         "Calls are accepted only from the app's own page"},
        {page, R"({"id":7,"token":"0123456789abcdef0123456789abcdef","channels":[3]})",
         "The window refused a malformed call"},
        {page, R"({"id":7,"id":7,"token":"0123456789abcdef0123456789abcdef","cmd":"stop_scan","channels":[3]})",
         "The window refused a malformed call"},
    };
    for (const auto& c : refused) {
        ChannelRegistry channels;
        const auto posted = accept_bridge_call(c.page, c.text, token, channels);
        // A refused call still yields a posted value, because its number could be read: 7 is what
        // lets the page match the refusal to its waiting call. The error sits one level down, in
        // posted->call.
        ASSERT_TRUE(posted) << c.page << " " << c.text;
        EXPECT_EQ(posted->id, 7u) << c.text;
        ASSERT_FALSE(posted->call.ok()) << c.page << " " << c.text;
        EXPECT_EQ(posted->call.error().message, c.error) << c.page << " " << c.text;
        EXPECT_TRUE(channels.channels.empty()) << c.page << " " << c.text;
    }

    // Without a number it is no call of the script: nothing can carry an answer.
    ChannelRegistry channels;
    // The first text has a good token and command, so the missing number alone makes it ignored. A
    // negative number, a string and a fraction do not count as call numbers either, and the result
    // is empty rather than an error.
    for (const char* unnumbered : {R"({"token":"0123456789abcdef0123456789abcdef","cmd":"stop_scan","channels":[3]})",
                                   R"({"id":-1})", R"({"id":"7"})", R"({"id":1.5})", "[7]", "not json", ""}) {
        EXPECT_FALSE(accept_bridge_call(page, unnumbered, token, channels)) << unnumbered;
    }
    EXPECT_TRUE(channels.channels.empty());

    auto posted = accept_bridge_call(page, call_text, token, channels);
    ASSERT_TRUE(posted && posted->call.ok());
    EXPECT_EQ(posted->id, 7u);
    EXPECT_TRUE(channels.channels.contains(3));
    std::string ran;
    const CommandHandler handler = [&ran](std::string name, nlohmann::json args, CommandAnswer answer) {
        ran = name + " " + args.dump();
        answer(nlohmann::ordered_json("started"));
    };
    std::optional<Result<nlohmann::ordered_json>> answered;
    run_bridge_call(std::move(posted->call).value(), handler,
                    [&answered](Result<nlohmann::ordered_json> answer) { answered = std::move(answer); });
    EXPECT_EQ(ran, R"(start_scan {"onEvent":3})");
    ASSERT_TRUE(answered && answered->ok());
    EXPECT_EQ(answered->value(), "started");

    auto twice = accept_bridge_call(
        page, R"({"id":8,"token":"0123456789abcdef0123456789abcdef","cmd":"copy_text","args":{"text":"a","text":"b"}})",
        token, channels);
    ASSERT_TRUE(twice && twice->call.ok());
    // Both still hold the first call's outcome; without the reset, a stale start_scan text or
    // started answer could be mistaken for the work of this call.
    ran.clear();
    answered.reset();
    run_bridge_call(std::move(twice->call).value(), handler,
                    [&answered](Result<nlohmann::ordered_json> answer) { answered = std::move(answer); });
    EXPECT_EQ(ran, "");  // the refusal answers; the command never sees the call
    ASSERT_TRUE(answered && !answered->ok());
    EXPECT_EQ(answered->error().message, "invalid args `text` for command `copy_text`: duplicate field `text`");
}

TEST(BridgeCall, TheHandlerKeepsTheCallsArgumentsWithoutACopy) {
    ChannelRegistry channels;
    std::string rows;
    for (int unit = 0; unit < 1000; ++unit) {
        rows += std::string(unit == 0 ? "" : ",") + R"({"ips":["10.0.0.1"]})";
    }
    auto posted = accept_bridge_call(
        "korvo://app/index.html",
        R"({"id":1,"token":"0123456789abcdef0123456789abcdef","cmd":"export_csv","args":{"devices":[)" + rows +
            R"(],"fileName":"units.csv"}})",
        token, channels);
    ASSERT_TRUE(posted && posted->call.ok());
    // nlohmann::json holds an array through a pointer to heap storage. Moving the value hands that
    // pointer on and the address stays the same, while a copy allocates a new array, so comparing
    // addresses shows a copy made anywhere between accept and handler.
    const auto* sent = posted->call->args.at("devices").get_ptr<const nlohmann::json::array_t*>();
    nlohmann::json kept;
    const CommandHandler handler = [&kept](std::string, nlohmann::json args, CommandAnswer) { kept = std::move(args); };
    run_bridge_call(std::move(posted->call).value(), handler, [](Result<nlohmann::ordered_json>) {});
    ASSERT_EQ(kept.at("devices").size(), 1000u);
    EXPECT_EQ(kept.at("devices").get_ptr<const nlohmann::json::array_t*>(), sent) << "the rows were copied on the way";
}

TEST(BridgeCall, OnlyTheAppsOwnOriginIsTheApp) {
    EXPECT_TRUE(is_app_address("korvo://app/index.html"));
    EXPECT_TRUE(is_app_address("korvo://app/"));
    for (const char* foreign : {"korvo://app.example/index.html", "korvo://app@evil/", "korvo://application/",
                                "about:blank", "data:text/html,x", "http://127.0.0.1/", "KORVO://app/", ""}) {
        EXPECT_FALSE(is_app_address(foreign)) << foreign;
    }
}

TEST(BridgeScript, DeliveryHandsTheMessageToItsChannelBySequence) {
    EXPECT_EQ(delivery_script({.channel = 4, .sequence = 17, .json = R"({"type":"progress"})"}),
              R"(window.korvo.__deliver(4,17,{"type":"progress"}))");
}

TEST(BridgeScript, RestoreHandsThePageEachDeviceAsItsChannelMessage) {
    const DeviceEvent device{Device{.key = "ip:10.0.0.5", .ips = {make_ipv4(10, 0, 0, 5)}, .status = "OK"}, {}};
    const std::string script = restore_script(std::vector<DeviceEvent>{device, device});
    // The && guard makes the script do nothing on a page that has not defined korvoRestore.
    const std::string call = "window.korvoRestore&&window.korvoRestore(";
    ASSERT_EQ(script.substr(0, call.size()), call);
    ASSERT_EQ(script.back(), ')');
    // Cuts off the prefix and the closing parenthesis, hence the extra 1, which leaves the single
    // array argument.
    const auto messages = nlohmann::json::parse(script.substr(call.size(), script.size() - call.size() - 1));
    // Dumped and parsed again into a plain json, so that key order plays no part in the
    // comparison.
    const auto sent = nlohmann::json::parse(nlohmann::ordered_json(ScanEvent{device}).dump());
    EXPECT_EQ(messages, nlohmann::json::array({sent, sent}));
    EXPECT_EQ(messages[0]["type"], "device");
    EXPECT_EQ(messages[0]["device"]["key"], "ip:10.0.0.5");
}

TEST(BridgeToken, IsFreshAndHexadecimal) {
    const auto first = make_bridge_token();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, make_bridge_token());
}

}  // namespace
}  // namespace korvo::shell
