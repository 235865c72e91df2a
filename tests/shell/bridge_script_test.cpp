// The two transports of the bridge script: WebKit's replies and WebView2's posted messages.

#include <string>

#include <gtest/gtest.h>

#include "shell/bridge_script.hpp"

namespace korvo::shell {
namespace {

constexpr const char* page_token = "0123456789abcdef0123456789abcdef";

TEST(BridgeScript, PostedMessagesCarryTheCallIdAndKeepToTheAppsTopLevelPage) {
    const auto posted = bridge_script(page_token, BridgeTransport::posted_messages);
    EXPECT_NE(posted.find("const posted = true;"), std::string::npos);
    // WebView2 injects into every document: the script leaves frames and foreign pages alone.
    EXPECT_NE(posted.find(R"(!location.href.startsWith("korvo://app/") || window !== window.top)"), std::string::npos);
    EXPECT_NE(posted.find("window.chrome.webview.postMessage(text)"), std::string::npos);
    EXPECT_NE(posted.find("if (posted) call.id = nextCall++;"), std::string::npos);
    EXPECT_EQ(posted.find('@'), std::string::npos);  // every placeholder filled

    // WebKit's script answers through the reply and sends no id.
    const auto replied = bridge_script(page_token);
    EXPECT_NE(replied.find("const posted = false;"), std::string::npos);
    EXPECT_EQ(replied, bridge_script(page_token, BridgeTransport::message_reply));
}

}  // namespace
}  // namespace korvo::shell
