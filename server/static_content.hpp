#pragma once
// The embedded web pages, as the server sends them: Brotli bytes as stored when the browser
// accepts them, plain bytes otherwise, with the public address written into the pages.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "content.hpp"
#include "http_types.hpp"

namespace voxa_plena::server {

// Written in the pages' sharing metadata where the site's address goes.
inline constexpr const char* kPublicUrlPlaceholder = "%VOXA_PUBLIC_URL%";

class StaticContent {
public:
    // The desktop edition's pages go out only with `demo`: the public site is the paid edition.
    StaticContent(const ContentTable& table, const std::string& public_url, bool demo = false);
    // nullopt for an unknown path.
    std::optional<HttpAnswer> answer(const std::string& path, bool accepts_brotli) const;
    // The same answer as kept, headers and all, for as long as this lives; null for an unknown path.
    const HttpAnswer* find(std::string_view path, bool accepts_brotli) const;

private:
    struct File {
        HttpAnswer plain;
        HttpAnswer brotli;
    };
    std::map<std::string, File, std::less<>> files_;
};

bool accepts_brotli(std::string_view accept_encoding);
std::string brotli_compress(const std::string& bytes);

}  // namespace voxa_plena::server
