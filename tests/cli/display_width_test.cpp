/*
 * Feeds terminal_safe a table of texts and checks that control characters, a direction override
 * and invalid bytes come back as visible escapes, while ordinary text passes unchanged.
 */
#include "cli/display_width.hpp"

#include <string>

#include <gtest/gtest.h>

namespace korvo::cli {
namespace {

TEST(TerminalSafe, WritesWhatATerminalWouldActOnAsEscapes) {
    const struct {
        // A std::string rather than a plain pointer, because one case holds a zero byte: with its
        // length of 4 given, the text is compared whole instead of ending after "a".
        std::string text;
        std::string shown;
    } cases[] = {
        {"3.1.0-β2 故障 ok", "3.1.0-β2 故障 ok"},
        {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"two\nlines\r\ttab", "two\\nlines\\r\\ttab"},
        {std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"\xC2\x9B"
         "31m",
         "\\u009B31m"},  // C1 CSI
        {"abc\xE2\x80\xAE"
         "cba",
         "abc\\u202Ecba"},                 // right-to-left override
        {"\xFF\xC3(", "\\xFF\\xC3("},      // bytes that begin no valid sequence
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFD itself is text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_safe(c.text), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace korvo::cli
