#include "shell/bridge_script.hpp"

#include <string>

#include <gtest/gtest.h>

namespace korvo::shell {
namespace {

constexpr const char* page_token = "0123456789abcdef0123456789abcdef";

TEST(BridgeScript, NumbersEveryCallAndPostsItThroughTheBackendsPoster) {
    const auto script = bridge_script(page_token, "window.chrome.webview");
    EXPECT_NE(script.find(R"(const token = "0123456789abcdef0123456789abcdef";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const version = "2.0.0";)"), std::string::npos);
    EXPECT_NE(script.find("const poster = window.chrome.webview;"), std::string::npos);
    EXPECT_NE(script.find("{ id: nextCall++, token, cmd, args, channels: ids }"), std::string::npos);
    EXPECT_NE(script.find("poster.postMessage(text)"), std::string::npos);
    EXPECT_NE(script.find("__answer: answer, __deliver: deliver"), std::string::npos);
    // A backend may put the script into every document: it leaves frames and foreign pages alone.
    EXPECT_NE(script.find(R"(if (!location.href.startsWith("korvo://app/") || window !== window.top) return;)"),
              std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled

    // The backends' scripts differ in their poster only.
    const std::string gtk_poster = "window.webkit.messageHandlers.korvo";
    auto other = bridge_script(page_token, gtk_poster);
    other.replace(other.find(gtk_poster), gtk_poster.size(), "window.chrome.webview");
    EXPECT_EQ(other, script);
}

}  // namespace
}  // namespace korvo::shell
