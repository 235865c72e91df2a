/*
 * Looks up built-in files by exact path and unpacks them, checking the result against the size
 * stored in the table.
 */
#include "shell/embedded_file.hpp"

#include <brotli/decode.h>

namespace korvo::shell {

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
    for (const auto& file : files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

Result<std::string> decompress(const EmbeddedFile& file) {
    std::string bytes(file.size, '\0');
    // Passed in as the room available and set to the bytes written. Data that unpacks to more
    // fails in the decoder; data that unpacks to less succeeds there, so the size is compared too.
    std::size_t decoded = bytes.size();
    const auto status = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
        return Error{"The built-in file " + std::string(file.path) + " is damaged"};
    }
    return bytes;
}

}  // namespace korvo::shell
