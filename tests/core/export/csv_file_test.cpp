#include "core/export/csv_file.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace korvo {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvo-csv-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteCsvFile, WritesTheBytesAndReplacesAnOlderLongerFile) {
    TempDir dir;
    const fs::path path = dir.path / "Korvo 37 units.csv";
    { std::ofstream(path, std::ios::binary) << std::string(1000, 'x'); }
    const std::string content = "\xEF\xBB\xBFProduct\r\nORB\r\n";
    const auto saved = write_csv_file(path, content);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, path.string());
    EXPECT_EQ(read_all(path), content);
}

TEST(WriteCsvFile, FailuresNameThePathAndTheSystemsReason) {
    TempDir dir;
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {dir.path / "missing" / "x.csv",
         "Could not save " + (dir.path / "missing" / "x.csv").string() + ": No such file or directory (os error 2)"},
        {dir.path, "Could not save " + dir.path.string() + ": Is a directory (os error 21)"},
        // Opening succeeds; the data only fails to go out when the file is closed.
        {"/dev/full", "Could not save /dev/full: No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        const auto saved = write_csv_file(c.path, "Product\r\n");
        ASSERT_FALSE(saved.ok()) << c.path;
        EXPECT_EQ(saved.error(), c.message);
    }
}

}  // namespace
}  // namespace korvo
