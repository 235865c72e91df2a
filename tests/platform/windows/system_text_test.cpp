// Text at the borders of the Windows API: UTF-16 conversions, the system's error descriptions and
// file names that are not ASCII.

#include <windows.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/common/text.hpp"
#include "core/export/csv_file.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/temp_folder.hpp"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Latin, a dash, CJK and a character beyond the BMP (a surrogate pair in UTF-16).
const std::string utf8_sample = "B\xC3\xBCro \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80";
// The same text as utf8_sample, written as code points instead of bytes, so neither expectation is
// produced by the conversions under test.
const std::wstring wide_sample = L"B\u00fcro \u2013 \u6771\u4eac \U0001F600";

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsBroken) {
    EXPECT_EQ(utf8_from_wide(wide_sample), utf8_sample);
    EXPECT_EQ(wide_from_utf8(utf8_sample), wide_sample);
    EXPECT_EQ(utf8_from_wide(L""), "");
    EXPECT_EQ(wide_from_utf8(""), L"");
    // An unpaired surrogate, as file names may hold, and a byte that is no UTF-8.
    EXPECT_EQ(utf8_from_wide(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
              "a\xEF\xBF\xBD"
              "b");
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. The broken byte becomes one U+FFFD and its neighbours survive.
    EXPECT_EQ(wide_from_utf8("a\xFF"
                             "b"),
              L"a\uFFFDb");
}

// The category decides whose text is used, not the number alone: ERROR_FILE_NOT_FOUND and ENOENT
// are both 2.
TEST(OsErrorText, SystemCodesAreDescribedBySystemAndTrimmed) {
    for (const int code : {int{ERROR_FILE_NOT_FOUND}, int{ERROR_ACCESS_DENIED}, int{ERROR_SHARING_VIOLATION},
                           int{WSAECONNREFUSED}, int{WSAEADDRNOTAVAIL}}) {
        const std::string text = os_error_text(std::error_code(code, std::system_category()));
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        // Must hold before the subtraction below, which would wrap around for a text shorter than
        // the suffix.
        ASSERT_TRUE(text.ends_with(suffix)) << text;
        const std::string description = text.substr(0, text.size() - suffix.size());
        EXPECT_FALSE(description.empty()) << code;
        // System messages usually end in a line break, which would otherwise stand before the
        // suffix.
        EXPECT_EQ(trim(description), description) << "untrimmed: " << text;
        EXPECT_TRUE(is_valid_utf8(text)) << code;
    }
    // A code without a system description still gets a text. The number is shown in decimal:
    // 0x2000FFFF is 536870912 + 65535 = 536936447.
    EXPECT_EQ(os_error_text(std::error_code(0x2000FFFF, std::system_category())), "Unknown error (os error 536936447)");
    // Codes of the C library keep its texts.
    EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::generic_category())),
              "No such file or directory (os error 2)");
}

TEST(PathText, PathsCrossAsUtf8AndFilesGetTheirUnicodeNames) {
    const testing::TempFolder dir("korvo-path");
    // Goes through path_from_text because a path made from a narrow std::string is read in the
    // active code page on Windows, not as UTF-8.
    const fs::path path = dir.path / path_from_text(utf8_sample + ".csv");
    EXPECT_EQ(path.filename().native(), wide_sample + L".csv");
    EXPECT_EQ(path_text(path), path_text(dir.path) + "\\" + utf8_sample + ".csv");

    const auto saved = write_csv_file(path, "Product\r\n");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, path_text(path));
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().native());
    }
    // The names come from the folder itself, so this checks the name on disk and also that no
    // second file was left beside it.
    EXPECT_EQ(names, std::vector<std::wstring>{wide_sample + L".csv"});
    // Binary mode, as text mode would turn the CRLF into a single line feed.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Product\r\n");

    // The folder in this path does not exist, since the file saved above has .csv in its name.
    // Windows reports that as error 3, path not found.
    const auto refused = write_csv_file(dir.path / path_from_text(utf8_sample) / "x.csv", "Product\r\n");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(
        refused.error().message.starts_with("Could not save " + path_text(dir.path) + "\\" + utf8_sample + "\\x.csv: "))
        << refused.error().message;
    EXPECT_TRUE(refused.error().message.ends_with(" (os error 3)")) << refused.error().message;
}

}  // namespace
}  // namespace korvo
