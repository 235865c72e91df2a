#pragma once
// One file out of a zip archive held in memory, such as a part of a workbook. The archive comes
// from outside: every size is checked against the archive's own bounds and against limits of
// its own, so that no archive can make the reader read out of it or inflate without end.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo {

namespace zip {
// A workbook of this scanner holds about ten parts.
inline constexpr std::size_t max_entries = 256;
inline constexpr std::string_view signature = "PK\x03\x04";  // the first bytes of a zip archive
}  // namespace zip

// The content of the entry called name, stored or deflated, its CRC checked; not found when the
// archive has no such entry; or why the archive cannot be read, also when the entry would be
// larger than max_bytes. Zip64 archives are not read: no workbook of units needs one.
struct ZipEntry {
    bool found = false;
    std::string content;
};
Result<ZipEntry> zip_entry(std::string_view archive, std::string_view name, std::size_t max_bytes);

}  // namespace korvo
