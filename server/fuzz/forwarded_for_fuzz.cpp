// The client address over any connection peer, trusted-proxy list and X-Forwarded-For header (one
// per line of the input): a trusted list reads back as itself, with no proxies the peer stands,
// and the answer is the peer or a hop of the header, in canonical form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client_address.hpp"
#include "fuzz_check.hpp"

namespace {

namespace server = voxa_plena::server;

std::string_view next_line(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// An address in canonical form reads as itself.
bool is_canonical(const std::string& address) {
    auto read = server::parse_trusted_proxies(address);
    return read.ok() && read.value() == std::vector<std::string>{address};
}

bool is_hop_of(const std::string& address, std::string_view forwarded_for) {
    for (size_t start = 0; start <= forwarded_for.size();) {
        size_t comma = std::min(forwarded_for.find(',', start), forwarded_for.size());
        auto hop = server::parse_trusted_proxies(forwarded_for.substr(start, comma - start));
        if (hop.ok() && hop.value().front() == address) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Neither a socket's address text nor a parsed header field carries NUL.
    if (input.find('\0') != std::string_view::npos) return 0;
    std::string peer(next_line(input));
    std::string_view list = next_line(input);
    std::string_view forwarded_for = input;

    FUZZ_CHECK(server::client_address(peer, forwarded_for, {}) == peer);

    auto trusted = server::parse_trusted_proxies(list);
    if (!trusted) {
        FUZZ_CHECK(!trusted.error().empty());
        return 0;
    }
    std::string client = server::client_address(peer, forwarded_for, trusted.value());
    // Interface scope ids ("fe80::1%eth0") do not yet read back as written; the rest must.
    if (list.find('%') != std::string_view::npos || input.find('%') != std::string_view::npos) return 0;
    std::string joined;
    for (const auto& address : trusted.value()) {
        FUZZ_CHECK(is_canonical(address));
        joined += (joined.empty() ? "" : ",") + address;
    }
    auto again = server::parse_trusted_proxies(joined);
    FUZZ_CHECK(again.ok() && again.value() == trusted.value());

    // With no header to walk, the answer is the peer as the server writes it.
    bool from_peer = client == server::client_address(peer, "", trusted.value());
    FUZZ_CHECK(from_peer || (is_canonical(client) && is_hop_of(client, forwarded_for)));
    return 0;
}
