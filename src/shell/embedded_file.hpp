#pragma once
// Files built into the executable, brotli-compressed: the page and the window icons. The tables
// are generated at build time by tools/embed_files.cpp.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace korvo::shell {

struct EmbeddedFile {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js", "/icons/32x32.png"
    std::span<const unsigned char> compressed;
    std::size_t size = 0;  // before compression
};

// The page's files: index.html and everything it loads.
std::span<const EmbeddedFile> page_files();
// The window icons, PNG images of several sizes.
std::span<const EmbeddedFile> icon_files();

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path);

// The file's original bytes; fails when the stored data is damaged.
Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace korvo::shell
