#include "shell/bridge_receive.hpp"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bridge_call.hpp"

namespace korvo::shell {
namespace {

constexpr const char* app_page = "korvo://app/index.html";

// The window's state with a page shown: the scripts run in it are kept, the queue's wake only
// counts, and the test drains by hand as the window's loop would. The command keeps each call's
// answer for the test to give.
struct Window {
    ShellState state{.token = "0123456789abcdef0123456789abcdef"};
    std::vector<std::string> scripts;
    std::vector<std::string> commands;
    std::vector<CommandAnswer> answers;
    int wakes = 0;

    Window() {
        state.queue.wake = [this] { ++wakes; };
        state.run_script = [this](const std::string& script) { scripts.push_back(script); };
        state.handler = [this](std::string name, nlohmann::json, CommandAnswer answer) {
            commands.push_back(std::move(name));
            answers.push_back(std::move(answer));
        };
        begin_document(state.channels);
    }

    std::string call(int id, const std::string& body) const {
        return R"({"id":)" + std::to_string(id) + R"(,"token":")" + state.token + "\"," + body + "}";
    }
};

TEST(ReceiveCall, TheCommandRunsFromTheQueueAndItsAnswerReachesOnlyTheDocumentThatCalled) {
    Window window;
    receive_call(window.state, app_page, window.call(1, R"("cmd":"plan_range","args":{})"));
    EXPECT_TRUE(window.commands.empty());  // not inside the backend's event
    drain(window.state.queue);
    ASSERT_EQ(window.commands, std::vector<std::string>{"plan_range"});

    // Answered from the runtime's thread, twice: the page hears the first, on the window's thread.
    std::thread([answer = window.answers[0]] {
        answer(nlohmann::ordered_json("first"));
        answer(nlohmann::ordered_json("second"));
    }).join();
    EXPECT_TRUE(window.scripts.empty());
    drain(window.state.queue);
    EXPECT_EQ(window.scripts, std::vector<std::string>{answer_script(1, nlohmann::ordered_json("first"))});

    // The page is loaded again while two calls run: neither the answer nor the refusal of a
    // dropped call reaches the new document, which numbers its calls from 1 again.
    receive_call(window.state, app_page, window.call(2, R"("cmd":"start_scan")"));
    receive_call(window.state, app_page, window.call(3, R"("cmd":"stop_scan")"));
    drain(window.state.queue);
    begin_document(window.state.channels);
    window.answers[1](nlohmann::ordered_json("late"));
    window.answers.resize(1);
    drain(window.state.queue);
    EXPECT_EQ(window.scripts.size(), 1u);

    // A command that drops its answer: the call is refused, not left hanging.
    receive_call(window.state, app_page, window.call(1, R"("cmd":"open_unit")"));
    drain(window.state.queue);
    window.answers.clear();
    drain(window.state.queue);
    ASSERT_EQ(window.scripts.size(), 2u);
    EXPECT_EQ(window.scripts[1], answer_script(1, Error{"The call was dropped unanswered"}));
}

TEST(ReceiveCall, RefusedCallsAreAnsweredWithoutTheCommandAndTextWithoutANumberIsIgnored) {
    Window window;
    const struct {
        std::string page;
        std::string text;
        std::string refusal;  // empty: no answer at all
    } cases[] = {
        {"https://example.com/", window.call(1, R"("cmd":"stop_scan")"),
         "Calls are accepted only from the app's own page"},
        {app_page, R"({"id":2,"token":"ffffffffffffffffffffffffffffffff","cmd":"stop_scan"})",
         "Calls are accepted only from the app's own page"},
        {app_page, window.call(3, R"("cmd":"copy_text","args":{"text":"a","text":"b"})"),
         "invalid args `text` for command `copy_text`: duplicate field `text`"},
        {app_page, window.call(4, R"("args":{})"), "The window refused a malformed call"},
        {app_page, R"({"token":"0123456789abcdef0123456789abcdef","cmd":"stop_scan"})", ""},
        {app_page, "", ""},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(c.text);
        window.scripts.clear();
        receive_call(window.state, c.page, c.text);
        drain(window.state.queue);
        drain(window.state.queue);
        if (c.refusal.empty()) {
            EXPECT_TRUE(window.scripts.empty());
        } else {
            EXPECT_EQ(window.scripts, std::vector<std::string>{answer_script(id, Error{c.refusal})});
        }
    }
    EXPECT_TRUE(window.commands.empty());
}

// The window has gone with a call still queued: the call and the refusal its drop posts are dropped
// without running and without waking a loop that is no more.
TEST(ReceiveCall, DiscardedWorkIsDroppedWithTheRefusalItPosts) {
    Window window;
    receive_call(window.state, app_page, window.call(1, R"("cmd":"stop_scan")"));
    const int wakes = window.wakes;
    discard(window.state.queue);
    EXPECT_TRUE(window.state.queue.items.empty());
    EXPECT_EQ(window.wakes, wakes);
    drain(window.state.queue);
    EXPECT_TRUE(window.commands.empty());
    EXPECT_TRUE(window.scripts.empty());
}

}  // namespace
}  // namespace korvo::shell
