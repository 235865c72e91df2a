/*
 * Builds a zip archive in memory and returns its bytes as a string. One pass over the parts
 * appends each local header, name and data to the archive, while the matching central directory
 * entries gather in a second string. That string goes on the end, followed by the end record that
 * says where it starts. Part order is kept, and names are neither checked nor made unique.
 */
#pragma once
// Small zip archives made by hand, for reading tests: each entry stored or deflated, with sizes
// that may be set to lie.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace korvo::testing {

struct ZipPart {
    std::string name;
    std::string content;
    bool deflate = true;
    // Changes only the uncompressed size, in both headers alike; the compressed size and the CRC
    // still describe the real data.
    std::optional<std::uint32_t> claimed_size;  // written in place of the content's size
};

namespace zip_detail {

// Little-endian, as zip wants; bits above the low 16 are dropped. Through put32, 0x04034b50 comes
// out as the bytes 50 4B 03 04.
inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value) {
    zip_detail::put16(out, value & 0xFFFF);
    zip_detail::put16(out, value >> 16);
}

inline std::string raw_deflate(const std::string& content) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream: zip entries carry no zlib header or
    // checksum.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that a single deflate call with Z_FINISH can complete; the
    // string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace zip_detail

inline std::string zip_archive(const std::vector<ZipPart>& parts) {
    std::string archive;
    std::string directory;
    for (const ZipPart& part : parts) {
        const std::string data = part.deflate ? zip_detail::raw_deflate(part.content) : part.content;
        // Taken over the content before compression, as zip defines it.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(part.content.data()), static_cast<uInt>(part.content.size())));
        const std::uint32_t size = part.claimed_size.value_or(static_cast<std::uint32_t>(part.content.size()));
        // The run of fields that local header and directory entry share, in the same order.
        const auto common = [&](std::string& out) {
            zip_detail::put16(out, 20);                    // version needed
            zip_detail::put16(out, 0);                     // flags
            zip_detail::put16(out, part.deflate ? 8 : 0);  // method
            zip_detail::put32(out, 0);                     // time and date
            zip_detail::put32(out, crc);
            zip_detail::put32(out, static_cast<std::uint32_t>(data.size()));
            zip_detail::put32(out, size);
            zip_detail::put16(out, static_cast<std::uint32_t>(part.name.size()));
            zip_detail::put16(out, 0);  // extra field
        };
        // Must be read before the signature is appended. After a stored part "a" holding "xyz",
        // the next one starts at 30 + 1 + 3 = 34.
        const auto local_at = static_cast<std::uint32_t>(archive.size());
        zip_detail::put32(archive, 0x04034b50);
        common(archive);
        archive += part.name + data;
        zip_detail::put32(directory, 0x02014b50);
        zip_detail::put16(directory, 20);  // version made by
        common(directory);
        zip_detail::put16(directory, 0);  // comment
        zip_detail::put16(directory, 0);  // disk
        zip_detail::put16(directory, 0);  // internal attributes
        zip_detail::put32(directory, 0);  // external attributes
        zip_detail::put32(directory, local_at);
        directory += part.name;
    }
    const auto directory_at = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    zip_detail::put32(archive, 0x06054b50);
    zip_detail::put16(archive, 0);
    zip_detail::put16(archive, 0);
    // Entries on this disk, then entries in total.
    zip_detail::put16(archive, static_cast<std::uint32_t>(parts.size()));
    zip_detail::put16(archive, static_cast<std::uint32_t>(parts.size()));
    zip_detail::put32(archive, static_cast<std::uint32_t>(directory.size()));
    zip_detail::put32(archive, directory_at);
    zip_detail::put16(archive, 0);
    return archive;
}

}  // namespace korvo::testing
