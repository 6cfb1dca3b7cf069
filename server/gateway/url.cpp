#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

#include "http.hpp"

namespace voxa_plena::gateway {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    CurlText text(raw, &curl_free);
    return std::string(text.get());
}

// curl writes every IPv4 address it reads ("127.1", "0x7f.1") as four decimal numbers.
bool is_loopback_ipv4(std::string_view host) {
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

}  // namespace

std::string url_component(std::string_view value) {
    // curl escapes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
    CurlText escaped(curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

// Read by the same parser that later connects, so the host checked is the host reached; a user
// name could hide the real host from a reader.
bool is_safe_base_url(std::string_view text) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return false;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty() || part(url.get(), CURLUPART_USER)) return false;
    if (*scheme == "https") return true;
    if (*scheme != "http") return false;
    for (char& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *host == "localhost" || *host == "[::1]" || is_loopback_ipv4(*host);
}

}  // namespace voxa_plena::gateway
