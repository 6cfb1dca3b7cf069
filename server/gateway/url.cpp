#include <cstdio>

#include "http.hpp"

namespace voxa_plena::gateway {
namespace {

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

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

// The host of "scheme://host[:port][/path]"; empty when the address names a user, which could hide the real host.
std::string_view host_of(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return {};
    if (authority.starts_with("[")) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string url_component(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (is_unreserved(c)) {
            out += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

bool is_safe_base_url(std::string_view url) {
    if (url.starts_with("https://")) return url.size() > 8;
    if (!url.starts_with("http://")) return false;
    std::string_view host = host_of(url.substr(7));
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

}  // namespace voxa_plena::gateway
