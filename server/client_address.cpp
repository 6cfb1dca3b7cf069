/*
 * Works out which address a request came from. parse_trusted_proxies turns the operator's list
 * into addresses in the one text form canonical produces. client_address then compares the peer
 * and each X-Forwarded-For hop in that same form, so listed can decide trust with a plain string
 * match.
 */
#include "client_address.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <optional>

namespace voxa_plena::server {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> canonical(std::string_view text) {
    boost::system::error_code ec;
    // The error_code overload reports bad text in ec instead of throwing, so any unparseable item
    // becomes nullopt.
    auto address = boost::asio::ip::make_address(std::string(trimmed(text)), ec);
    if (ec) return std::nullopt;
    // A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d; the operator names it a.b.c.d.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

bool listed(const std::vector<std::string>& trusted, const std::string& address) {
    // A linear search needing an exact text match, which is why both the list and the address must
    // already be canonical.
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

}  // namespace

// An empty list, an empty item or a trailing comma all fail because "" does not parse. Duplicates
// are kept, and the first bad item ends the parse.
Result<std::vector<std::string>> parse_trusted_proxies(std::string_view list) {
    std::vector<std::string> found;
    for (size_t start = 0;;) {
        const auto comma = list.find(',', start);
        const auto item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto address = canonical(item);
        if (!address) {
            return fail("--trusted-proxies: esperado endereços IP separados por vírgula; recebido \"" +
                        std::string(item) + "\"");
        }
        found.push_back(*address);
        if (comma == std::string_view::npos) return found;
        start = comma + 1;
    }
}

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted) {
    // With no trusted proxies the peer is returned exactly as given, not canonicalized.
    if (trusted.empty()) return peer;
    std::string client = canonical(peer).value_or(peer);
    // Hops are appended on the right; walking left stops at the first one no named proxy vouches for.
    while (listed(trusted, client) && !trimmed(forwarded_for).empty()) {
        const auto comma = forwarded_for.rfind(',');
        const auto hop = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
        auto address = canonical(hop);
        // An unparseable hop ends the walk, leaving the last trusted address as the client.
        if (!address) break;
        client = *address;
        forwarded_for = comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
    }
    return client;
}

}  // namespace voxa_plena::server
