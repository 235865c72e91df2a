/*
 * Finds the content type from the text after the last dot of the file name, ignoring ASCII case,
 * with a generic binary type when nothing matches.
 */
#include "shell/mime_type.hpp"

#include "base/common/text.hpp"

namespace korvo::shell {

std::string_view mime_type(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry types[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".png", "image/png"},         {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".json", "application/json"}, {".woff2", "font/woff2"},
        {".woff", "font/woff"},   {".txt", "text/plain"},        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},       {".wasm", "application/wasm"},
    };
    // Only the last path segment is searched, so the dot in "a.b/readme" is no extension.
    // "js/App.MIN.JS" gives ".JS", which is lowered to ".js" and answered with text/javascript.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = ascii_lower(name.substr(dot));
        for (const auto& entry : types) {
            if (entry.extension == extension) {
                // The view points at a string literal, so it stays valid after the call.
                return entry.type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace korvo::shell
