/*
 * Serves the bundled web files from memory. The constructor loads each table entry once, skips
 * demo pages unless demo is on, puts the public address into HTML pages and keeps a plain and a
 * brotli answer, headers included, for each path. find maps short page paths through kPageAliases
 * and picks one of the two, and answer returns a copy. accepts_brotli reads an accept-encoding
 * header to choose which one a request gets.
 */
#include "static_content.hpp"

#include <brotli/encode.h>

#include <cstdlib>
#include <set>

namespace voxa_plena::server {
namespace {

// std::less<> lets find look these up by string_view without building a string.
const std::map<std::string, std::string, std::less<>> kPageAliases{
    {"/", "/index.html"}, {"/voto", "/voto.html"}, {"/admin", "/admin.html"}, {"/og", "/og.html"}};

const std::set<std::string, std::less<>> kDemoPages{"/desktop.html", "/panel.html"};

// Scripts and styles come only from this origin; the pages have none inline.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool changed = false;
    // The search resumes after the inserted text, so a replacement containing from is not scanned
    // again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        changed = true;
    }
    return changed;
}

bool is_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

std::string brotli_compress(const std::string& bytes) {
    // out starts at the worst-case size; the call sets size to the bytes written, and resize trims
    // to them.
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

namespace {

// Each answer is made once, with its headers, so a request copies nothing.
HttpAnswer kept_answer(std::string_view path, const std::string& mime, std::string body, bool brotli) {
    HttpAnswer answer{200, mime, std::make_shared<const std::string>(std::move(body)), {}};
    answer.headers.emplace_back("cache-control", "no-cache");
    // Tells caches that one URL has two bodies, chosen by accept-encoding.
    answer.headers.emplace_back("vary", "accept-encoding");
    if (brotli) answer.headers.emplace_back("content-encoding", "br");
    if (is_html(path)) {
        answer.headers.emplace_back("content-security-policy", kPagePolicy);
        answer.headers.emplace_back("referrer-policy", "strict-origin-when-cross-origin");
        answer.headers.emplace_back("x-frame-options", "DENY");
    }
    return answer;
}

}  // namespace

// Every file is decompressed once at start; a page that names the public address is
// rewritten and compressed again, so both encodings stay ready for every request.
StaticContent::StaticContent(const ContentTable& table, const std::string& public_url, bool demo) {
    for (const ContentEntry& entry : table.entries()) {
        if (!demo && kDemoPages.contains(entry.path)) continue;
        auto loaded = table.load(entry.path);
        if (!loaded) continue;
        std::string plain = std::move(loaded->bytes);
        // Only an HTML page that held the placeholder is recompressed; every other file keeps the
        // table's precompressed bytes.
        bool rewritten = is_html(entry.path) && replace_all(plain, kPublicUrlPlaceholder, public_url);
        std::string brotli = rewritten ? brotli_compress(plain) : std::string(entry.compressed);
        std::string mime(entry.mime);
        files_.emplace(std::string(entry.path), File{kept_answer(entry.path, mime, std::move(plain), false),
                                                     kept_answer(entry.path, mime, std::move(brotli), true)});
    }
}

const HttpAnswer* StaticContent::find(std::string_view path, bool brotli) const {
    auto alias = kPageAliases.find(path);
    std::string_view key = alias == kPageAliases.end() ? path : std::string_view(alias->second);
    auto it = files_.find(key);
    // nullptr for an unknown path; the pointer lives as long as this StaticContent.
    if (it == files_.end()) return nullptr;
    return brotli ? &it->second.brotli : &it->second.plain;
}

std::optional<HttpAnswer> StaticContent::answer(const std::string& path, bool brotli) const {
    const HttpAnswer* kept = find(path, brotli);
    // The copy shares the body through its shared_ptr; only the headers are duplicated.
    return kept ? std::optional<HttpAnswer>(*kept) : std::nullopt;
}

namespace {

// One item of accept-encoding, such as "br" or "br;q=0.5": is it brotli with a weight above 0?
// Spaces count nowhere in an item.
bool is_brotli_token(const char* token, size_t size) {
    std::string_view text(token, size);
    // "brotli" fails here and "br;q=0.5" passes. strtod reads the weight after q=, so "br;q=0" is
    // refused and "br;level=1", with no q, is accepted.
    if (text != "br" && !text.starts_with("br;")) return false;
    size_t q = text.find("q=");
    return q == std::string_view::npos || std::strtod(token + q + 2, nullptr) > 0;
}

bool is_brotli_item(std::string_view item) {
    // Items of up to 63 non-space characters go into this stack buffer with a terminator for
    // strtod; a longer one falls back to a heap string.
    char kept[64];
    size_t size = 0;
    for (char c : item) {
        if (c == ' ') continue;
        if (size == sizeof kept - 1) {
            std::string long_item(item);
            std::erase(long_item, ' ');
            return is_brotli_token(long_item.c_str(), long_item.size());
        }
        kept[size++] = c;
    }
    kept[size] = '\0';
    return is_brotli_token(kept, size);
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
    size_t start = 0;
    // Splits on commas; the last item runs to the end because substr clamps npos. "gzip, br;q=0.5"
    // gives "gzip", then " br;q=0.5", which is accepted; an empty header yields one empty item and
    // false.
    for (size_t end = accept_encoding.find(',');; end = accept_encoding.find(',', start)) {
        if (is_brotli_item(accept_encoding.substr(start, end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace voxa_plena::server
