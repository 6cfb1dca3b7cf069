/*
 * Looks up the MIME type for a path from the extension of its last segment, compared without
 * regard to ASCII case, and answers application/octet-stream when there is no extension or no
 * match.
 */
#include "content_types.hpp"

#include <array>
#include <string>
#include <utility>

#include "text.hpp"

namespace voxa_plena {

std::string_view mime_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"gif", "image/gif"},
        {"ico", "image/x-icon"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
    }};
    size_t slash = path.rfind('/');
    // Only the last segment counts, so a dot in a folder name such as "/v1.2/readme" gives no
    // extension.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A leading dot, as in ".env", marks a hidden name rather than an extension. A trailing dot
    // gives an empty extension, which matches no row.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    // Example: "/js/Round.MJS" gives "mjs", which matches the text/javascript row.
    std::string extension = ascii_lower(name.substr(dot + 1));
    for (const auto& [ext, type] : types) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace voxa_plena
