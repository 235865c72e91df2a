/*
 * Checks that TRY unwraps a value or leaves the function with the error, and that the release
 * calls hand over what a Result holds.
 */
#include "base/common/result.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace korvo {
namespace {

// Gives the text's length, or an error for an empty text, so a test chooses the outcome by its
// input.
Result<int> parsed(const std::string& text) {
    if (text.empty()) {
        return Error{"empty"};
    }
    return static_cast<int>(text.size());
}

// Two steps through TRY: the second runs only when the first gave a value.
Result<std::string> doubled(const std::string& text, int& second_steps) {
    const int first = TRY(parsed(text));
    ++second_steps;
    const int second = TRY(parsed(std::string(static_cast<std::size_t>(first), 'x')));
    return std::to_string(first + second);
}

TEST(Result, TryGivesTheValueOrReturnsTheFirstErrorAtOnce) {
    int second_steps = 0;
    // "abc" gives 3, a text of three x gives 3 again, and the sum is "6".
    const Result<std::string> ok = doubled("abc", second_steps);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "6");
    EXPECT_EQ(second_steps, 1);

    const Result<std::string> failed = doubled("", second_steps);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "empty");
    // Still 1 from the first call: the error left doubled before the counter was raised.
    EXPECT_EQ(second_steps, 1);
}

TEST(Result, ReleaseMovesAValueThatCannotBeCopied) {
    Result<std::unique_ptr<int>> held(std::make_unique<int>(7));
    const std::unique_ptr<int> value = held.release_value();
    EXPECT_EQ(*value, 7);

    Result<std::unique_ptr<int>> refused(Error{"no"});
    EXPECT_EQ(refused.release_error().message, "no");
}

}  // namespace
}  // namespace korvo
