#include "static_content.hpp"

#include <brotli/encode.h>

#include <cstdlib>
#include <set>

namespace voxa_plena::server {
namespace {

const std::map<std::string, std::string, std::less<>> kPageAliases{
    {"/", "/index.html"}, {"/voto", "/voto.html"}, {"/admin", "/admin.html"}, {"/og", "/og.html"}};

const std::set<std::string, std::less<>> kDemoPages{"/desktop.html", "/panel.html"};

// Scripts and styles come only from this origin; the pages have none inline.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool changed = false;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        changed = true;
    }
    return changed;
}

bool is_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

std::string brotli_compress(const std::string& bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Every file is decompressed once at start; a page that names the public address is
// rewritten and compressed again, so both encodings stay ready for every request.
StaticContent::StaticContent(const ContentTable& table, const std::string& public_url, bool demo) {
    for (const ContentEntry& entry : table.entries()) {
        if (!demo && kDemoPages.contains(entry.path)) continue;
        auto loaded = table.load(entry.path);
        if (!loaded) continue;
        std::string plain = std::move(loaded->bytes);
        bool rewritten = is_html(entry.path) && replace_all(plain, kPublicUrlPlaceholder, public_url);
        std::string brotli = rewritten ? brotli_compress(plain) : std::string(entry.compressed);
        files_.emplace(std::string(entry.path),
                       File{std::string(entry.mime), std::make_shared<const std::string>(std::move(plain)),
                            std::make_shared<const std::string>(std::move(brotli))});
    }
}

std::optional<HttpAnswer> StaticContent::answer(const std::string& path, bool brotli) const {
    auto alias = kPageAliases.find(path);
    const std::string& key = alias == kPageAliases.end() ? path : alias->second;
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    HttpAnswer answer{200, it->second.mime, brotli ? it->second.brotli : it->second.plain, {}};
    answer.headers.emplace_back("cache-control", "no-cache");
    answer.headers.emplace_back("vary", "accept-encoding");
    if (brotli) answer.headers.emplace_back("content-encoding", "br");
    if (is_html(key)) {
        answer.headers.emplace_back("content-security-policy", kPagePolicy);
        answer.headers.emplace_back("referrer-policy", "strict-origin-when-cross-origin");
        answer.headers.emplace_back("x-frame-options", "DENY");
    }
    return answer;
}

namespace {

// One item of accept-encoding, such as "br" or "br;q=0.5": is it brotli with a weight above 0?
bool is_brotli_item(std::string item) {
    std::erase(item, ' ');
    if (item != "br" && item.rfind("br;", 0) != 0) return false;
    size_t q = item.find("q=");
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
}

}  // namespace

bool accepts_brotli(const std::string& accept_encoding) {
    size_t start = 0;
    for (size_t end = accept_encoding.find(',');; end = accept_encoding.find(',', start)) {
        if (is_brotli_item(accept_encoding.substr(start, end - start))) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace voxa_plena::server
