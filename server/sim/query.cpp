/*
 * Finds one parameter in a URL query. It splits the query on '&', splits each pair at its first
 * '=', decodes the name with form rules and compares it with `name`; the first match wins, and its
 * value is decoded the same way.
 */
#include "query.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace voxa_plena::sim {
namespace {

// Form decoding: "+" is a space, then percent escapes. curl keeps a malformed escape as written.
std::string decoded(std::string_view text) {
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    int length = 0;
    std::unique_ptr<char, decltype(&curl_free)> plain(
        curl_easy_unescape(nullptr, spaced.data(), static_cast<int>(spaced.size()), &length), &curl_free);
    // When curl gives back null, the text with '+' already turned into spaces is used as it
    // stands.
    return plain ? std::string(plain.get(), static_cast<size_t>(length)) : spaced;
}

}  // namespace

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        size_t equals = pair.find('=');
        if (decoded(pair.substr(0, equals)) == name) {
            // A pair without '=' matches with an empty value: asking for `a` in "a&b=2" gives "".
            return equals == std::string_view::npos ? std::string() : decoded(pair.substr(equals + 1));
        }
        // The last pair has no '&' after it, so the `min` keeps this from removing more characters
        // than remain.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
    }
    return std::nullopt;
}

}  // namespace voxa_plena::sim
