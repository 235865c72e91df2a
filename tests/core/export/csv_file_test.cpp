/*
 * Checks that write_csv_file puts exactly the given bytes on disk and returns the path, or else an
 * error with the path and the system's reason. Both tests work in a temporary folder of their own;
 * the failure cases differ by platform, as the system's errors do.
 */
#include "core/export/csv_file.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/temp_folder.hpp"

namespace korvo {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::string windows_error_text(int code) {
    return os_error_text(std::error_code(code, std::system_category()));
}
#endif

// Binary mode keeps CRLF as two bytes on Windows, where text mode would turn it into a line feed
// and hide a difference. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteCsvFile, WritesTheBytesAndReplacesAnOlderLongerFile) {
    const testing::TempFolder dir("korvo-csv");
    const fs::path path = dir.path / "Korvo 37 units.csv";
    { std::ofstream(path, std::ios::binary) << std::string(1000, 'x'); }
    // These 17 bytes replace 1000, so a write that did not truncate would leave 983 x characters
    // behind them.
    const std::string content = "\xEF\xBB\xBFProduct\r\nORB\r\n";
    const auto saved = write_csv_file(path, content);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, path.string());
    EXPECT_EQ(read_all(path), content);
}

TEST(WriteCsvFile, FailuresNameThePathAndTheSystemsReason) {
    const testing::TempFolder dir("korvo-csv");
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
#ifdef _WIN32
        // Windows' own error codes; their descriptions are the system's, in its language.
        {dir.path / "missing" / "x.csv", "Could not save " + (dir.path / "missing" / "x.csv").string() + ": " +
                                             windows_error_text(3)},                       // ERROR_PATH_NOT_FOUND
        {dir.path, "Could not save " + dir.path.string() + ": " + windows_error_text(5)},  // ERROR_ACCESS_DENIED
        // The file is open elsewhere, as in a spreadsheet program; it is not written under it.
        {dir.path / "open.csv", "Could not save " + (dir.path / "open.csv").string() + ": " +
                                    windows_error_text(32)},  // ERROR_SHARING_VIOLATION
#else
        {dir.path / "missing" / "x.csv",
         "Could not save " + (dir.path / "missing" / "x.csv").string() + ": No such file or directory (os error 2)"},
        {dir.path, "Could not save " + dir.path.string() + ": Is a directory (os error 21)"},
        // Opening succeeds; the data only fails to go out when the file is closed.
        {"/dev/full", "Could not save /dev/full: No space left on device (os error 28)"},
#endif
    };
#ifdef _WIN32
    // Has to stay open until the loop is done, or the sharing violation would not occur. Declared
    // after dir, it is closed before dir is destroyed.
    std::ofstream held_open(dir.path / "open.csv");
#endif
    for (const auto& c : cases) {
        const auto saved = write_csv_file(c.path, "Product\r\n");
        // Ends the test if a save succeeds, as there would be no error to read in the next line.
        ASSERT_FALSE(saved.ok()) << c.path;
        EXPECT_EQ(saved.error().message, c.message);
    }
}

}  // namespace
}  // namespace korvo
