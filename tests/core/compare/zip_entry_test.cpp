/*
 * Builds a small zip archive in memory and checks what zip_entry reports for it, first intact and
 * then damaged. The intact archive and the offsets of its records are shared constants, and each
 * damaged case works on its own copy, so cases cannot affect one another. A table pairs every
 * damaged archive with the exact refusal expected, which also pins down which check answers first
 * when a field is wrong in more than one way.
 */
#include "core/compare/zip_entry.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/zip_builder.hpp"

namespace korvo {
namespace {

using testing::zip_archive;

constexpr std::string_view part = "xl/workbook.xml";
constexpr std::size_t unbounded = std::size_t{1} << 30;

// Uses the archive builder's own writer, so a patched field has the same byte layout as the one it
// replaces.
std::string le16(std::uint32_t value) {
    std::string out;
    testing::zip_detail::put16(out, value);
    return out;
}
std::string le32(std::uint32_t value) {
    std::string out;
    testing::zip_detail::put32(out, value);
    return out;
}

// One stored part: its local header at 0, then the table of contents, then the end record.
const std::string sound = zip_archive({{std::string(part), "<workbook/>", false}});
// A zip local header has 30 fixed bytes, then the name and the data: 30 + 15 + 11 puts the table
// of contents at 56. Changing the part's name or content moves it along.
const std::size_t central = 30 + part.size() + std::string_view("<workbook/>").size();
// The end record is 22 bytes when no archive comment follows it, so this holds only while the
// builder writes none.
const std::size_t end_record = sound.size() - 22;

// Overwrites in place, so the length and all later offsets stay put as long as the bytes fit
// before the archive's end.
std::string patched(std::size_t at, const std::string& bytes) {
    std::string archive = sound;
    archive.replace(at, bytes.size(), bytes);
    return archive;
}

TEST(ZipEntry, ReadsAPartAndTellsOneNotThere) {
    const Result<ZipEntry> found = zip_entry(sound, part, unbounded);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_TRUE(found->found);
    EXPECT_EQ(found->content, "<workbook/>");
    // A missing part is a successful result with found unset, not an error.
    const Result<ZipEntry> absent = zip_entry(sound, "xl/other.xml", unbounded);
    ASSERT_TRUE(absent.ok()) << absent.error().message;
    EXPECT_FALSE(absent->found);
}

// Each field the reader trusts, patched to lie: every one is refused with its reason, and no
// read leaves the archive (the sanitizer build runs the same table).
TEST(ZipEntry, RefusesEachFieldThatLies) {
    const std::string big(std::size_t{1} << 20, 'a');
    std::string zip64_located = sound;
    // The 20 bytes of a zip64 locator go directly before the end record; the table of contents
    // lies earlier and keeps its offset.
    zip64_located.insert(end_record, "PK\x06\x07" + std::string(16, '\0'));
    // Offsets are field positions within each zip record. A count of 300 is already too many, yet
    // 0xFFFF must be reported as zip64, so that marker has to be recognised before the limit
    // applies.
    const struct {
        std::string name;
        std::string archive;
        std::string refusal;
    } cases[] = {
        {"cut short", sound.substr(0, 10), "it is not a zip archive."},
        {"no end record", sound.substr(0, end_record), "it is not a zip archive."},
        {"too many parts", patched(end_record + 10, le16(300)), "it holds more parts than a workbook has."},
        {"zip64 count", patched(end_record + 10, le16(0xFFFF)), "it is a zip64 archive, which is not supported."},
        {"zip64 locator", zip64_located, "it is a zip64 archive, which is not supported."},
        {"zip64 size", patched(central + 24, le32(0xFFFFFFFF)), "it is a zip64 archive, which is not supported."},
        {"contents beyond the file", patched(end_record + 16, le32(100000)),
         "its table of contents lies outside the file."},
        {"contents over the end record", patched(end_record + 12, le32(200)),
         "its table of contents lies outside the file."},
        {"contents signature", patched(central, "PK\x09\x09"), "its table of contents is damaged."},
        {"name beyond the contents", patched(central + 28, le16(0xFFF0)), "its table of contents is damaged."},
        {"encrypted", patched(central + 8, le16(1)), "a part is encrypted."},
        {"local header beyond the file", patched(central + 42, le32(100000)), "a part's header is damaged."},
        {"local header signature", patched(0, "PK\x09\x09"), "a part's header is damaged."},
        {"local extra field beyond the file", patched(28, le16(0xFFF0)), "a part lies outside the file."},
        {"data beyond the file", patched(central + 20, le32(100000)), "a part lies outside the file."},
        {"unknown method", patched(central + 10, le16(12)), "a part is compressed in a way a workbook is not."},
        {"stored sizes", patched(central + 24, le32(5)), "a stored part's sizes disagree."},
        {"checksum", patched(central + 16, le32(0x12345678)), "a part's checksum does not match."},
        {"a bomb: inflates beyond its size", zip_archive({{std::string(part), big, true, 1000}}),
         "a part's compressed data is damaged."},
        {"claims a size beyond the bound", zip_archive({{std::string(part), "<w/>", true, (1U << 20) + 1}}),
         "a part is larger than a workbook of units holds."},
    };
    for (const auto& c : cases) {
        // The bound is one byte below the oversized claim in the last case.
        const Result<ZipEntry> entry = zip_entry(c.archive, part, std::size_t{1} << 20);
        EXPECT_FALSE(entry.ok()) << c.name;
        if (!entry.ok()) {
            EXPECT_EQ(entry.error().message, "the workbook cannot be read: " + c.refusal) << c.name;
        }
    }
}

}  // namespace
}  // namespace korvo
