#pragma once
// The embedded web pages, as the server sends them: Brotli bytes as stored when the browser
// accepts them, plain bytes otherwise, with the public address written into the pages.
#include <map>
#include <optional>
#include <string>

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

private:
    struct File {
        std::string mime;
        std::shared_ptr<const std::string> plain;
        std::shared_ptr<const std::string> brotli;
    };
    std::map<std::string, File, std::less<>> files_;
};

bool accepts_brotli(const std::string& accept_encoding);
std::string brotli_compress(const std::string& bytes);

}  // namespace voxa_plena::server
