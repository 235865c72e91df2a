/*
 * Finds one entry by starting at the archive's end: the end record gives the place of the table of
 * contents, the matching record there gives the entry's sizes, checksum and place, and the entry's
 * own header leads to its data. Offsets and lengths taken from these records have to pass fits
 * before anything is read through them. The data is then copied or inflated and its checksum
 * compared. A missing entry is a success with found unset, not an error.
 */
#include "core/compare/zip_entry.hpp"

#include <cstdint>
#include <optional>

#include <zlib.h>

namespace korvo {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::size_t zip64_locator_bytes = 20;
// A count or size that does not fit its field is written so, and the true one in zip64 records.
constexpr std::uint16_t zip64_count = 0xFFFF;
constexpr std::uint32_t zip64_size = 0xFFFFFFFF;
constexpr std::size_t end_record_bytes = 22;
constexpr std::size_t max_comment_bytes = 0xFFFF;
constexpr std::size_t central_record_bytes = 46;
constexpr std::size_t local_record_bytes = 30;
constexpr std::uint16_t stored = 0;
constexpr std::uint16_t deflated = 8;
constexpr std::uint16_t encrypted_flag = 0x0001;
// Inflating in steps of this size checks the bound as the output grows.
constexpr std::size_t inflate_step = std::size_t{64} * 1024;

Error not_readable(std::string_view reason) {
    return Error{"the workbook cannot be read: " + std::string(reason)};
}

// Little-endian fields at an offset already checked to lie inside the archive.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
    // Goes through unsigned char because a plain char may be signed, and a byte above 0x7F would
    // then fill the upper bits with ones. The bytes 2C 01 give 300.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16(bytes, at)) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

// Subtracts instead of adding, since at + length could wrap around. In 100 bytes, 20 from offset
// 90 do not fit: only 10 are left.
bool fits(std::string_view bytes, std::size_t at, std::size_t length) {
    return at <= bytes.size() && length <= bytes.size() - at;
}

// zip_entry fills this by position, so the order of the fields matters: compressed and size could
// be swapped without a compile error.
struct CentralRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::size_t compressed = 0;
    std::size_t size = 0;
    std::size_t local_at = 0;
};

Result<std::string> inflated(std::string_view data, std::size_t size) {
    z_stream stream{};
    // Negative window bits mean raw deflate data without zlib's header and trailer, which is how a
    // zip entry holds it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return not_readable("the decompressor could not start.");
    }
    std::string out;
    // Grown in place: doubling as it fills would hold up to twice the part. Pages not written to
    // are not used, so a size claimed falsely costs nothing.
    out.reserve(size + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // One byte beyond the size the archive gives, so that a longer stream shows itself.
    while (status == Z_OK && out.size() <= size) {
        const std::size_t before = out.size();
        // For a size of 100000 the steps are 65536 and then 34465, one more than the 34464 left.
        // If that spare byte gets filled, out.size() passes size, the loop ends and the part is
        // refused.
        const std::size_t step = std::min(inflate_step, size + 1 - before);
        out.resize(before + step);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = static_cast<uInt>(step);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + step - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || out.size() != size) {
        return not_readable("a part's compressed data is damaged.");
    }
    return out;
}

std::optional<std::size_t> end_record_at(std::string_view archive) {
    if (archive.size() < end_record_bytes) {
        return std::nullopt;
    }
    // A comment of up to 65535 bytes may follow the end record, so the search goes backwards over
    // that much and no further: from 99978 down to 34443 in an archive of 100000 bytes, from 78
    // down to 0 in one of 100.
    const std::size_t lowest =
        archive.size() - end_record_bytes - std::min(max_comment_bytes, archive.size() - end_record_bytes);
    for (std::size_t at = archive.size() - end_record_bytes;; --at) {
        if (u32(archive, at) == end_signature) {
            return at;
        }
        // Tested before at is lowered, because lowest may be 0 and an unsigned at would wrap
        // around.
        if (at == lowest) {
            return std::nullopt;
        }
    }
}

Error zip64_refusal() {
    return not_readable("it is a zip64 archive, which is not supported.");
}

}  // namespace

Result<ZipEntry> zip_entry(std::string_view archive, std::string_view name, std::size_t max_bytes) {
    const std::optional<std::size_t> end = end_record_at(archive);
    if (!end) {
        return not_readable("it is not a zip archive.");
    }
    const std::size_t entries = u16(archive, *end + 10);
    const std::size_t directory_bytes = u32(archive, *end + 12);
    std::size_t at = u32(archive, *end + 16);
    const bool zip64_locator =
        *end >= zip64_locator_bytes && u32(archive, *end - zip64_locator_bytes) == zip64_locator_signature;
    if (zip64_locator || entries == zip64_count || directory_bytes == zip64_size || at == zip64_size) {
        return zip64_refusal();
    }
    if (entries > zip::max_entries) {
        return not_readable("it holds more parts than a workbook has.");
    }
    if (!fits(archive, at, directory_bytes) || at + directory_bytes > *end) {
        return not_readable("its table of contents lies outside the file.");
    }
    std::optional<CentralRecord> wanted;
    for (std::size_t i = 0; i < entries; ++i) {
        if (!fits(archive, at, central_record_bytes) || u32(archive, at) != central_signature) {
            return not_readable("its table of contents is damaged.");
        }
        const std::size_t name_bytes = u16(archive, at + 28);
        // A name of 24 bytes with no extra field or comment makes 70. The first check covered only
        // the fixed 46 bytes, so the full length is checked before the name is read.
        const std::size_t record_bytes =
            central_record_bytes + name_bytes + u16(archive, at + 30) + u16(archive, at + 32);
        if (!fits(archive, at, record_bytes)) {
            return not_readable("its table of contents is damaged.");
        }
        if (archive.substr(at + central_record_bytes, name_bytes) == name) {
            wanted = CentralRecord{u16(archive, at + 8),  u16(archive, at + 10), u32(archive, at + 16),
                                   u32(archive, at + 20), u32(archive, at + 24), u32(archive, at + 42)};
            break;
        }
        at += record_bytes;
    }
    if (!wanted) {
        return ZipEntry{};
    }
    if ((wanted->flags & encrypted_flag) != 0) {
        return not_readable("a part is encrypted.");
    }
    // Comes before the limit below, which could otherwise report the marker value as a part that
    // is too large.
    if (wanted->compressed == zip64_size || wanted->size == zip64_size || wanted->local_at == zip64_size) {
        return zip64_refusal();
    }
    // Checked before the content takes any memory, as inflated reserves the claimed size at once.
    if (wanted->size > max_bytes) {
        return not_readable("a part is larger than a workbook of units holds.");
    }
    const std::size_t local = wanted->local_at;
    if (!fits(archive, local, local_record_bytes) || u32(archive, local) != local_signature) {
        return not_readable("a part's header is damaged.");
    }
    // Uses the lengths in the entry's own header, since its extra field may differ from the one in
    // the table of contents. With the header at 0, a name of 24 bytes and no extra field, the data
    // begins at 54.
    const std::size_t data_at = local + local_record_bytes + u16(archive, local + 26) + u16(archive, local + 28);
    if (!fits(archive, data_at, wanted->compressed)) {
        return not_readable("a part lies outside the file.");
    }
    const std::string_view data = archive.substr(data_at, wanted->compressed);
    // Starts as the refusal and is replaced only for the two methods handled below.
    Result<std::string> content = not_readable("a part is compressed in a way a workbook is not.");
    if (wanted->method == stored) {
        content = data.size() == wanted->size ? Result<std::string>(std::string(data))
                                              : not_readable("a stored part's sizes disagree.");
    } else if (wanted->method == deflated) {
        content = inflated(data, wanted->size);
    }
    std::string bytes = TRY(std::move(content));
    const auto crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    if (crc != wanted->crc) {
        return not_readable("a part's checksum does not match.");
    }
    return ZipEntry{true, std::move(bytes)};
}

}  // namespace korvo
