/*
 * Checks client_address, which picks the caller's address from the socket peer and a forwarded-for
 * header, against a table of cases. Also checks parse_trusted_proxies, which turns a comma list
 * into normalized addresses.
 */
#include "client_address.hpp"

#include <gtest/gtest.h>

#include "param_name.hpp"

namespace voxa_plena::server {
namespace {

// One row holds the socket peer, the raw header text, the proxies named as trusted and the address
// expected back.
struct ClientCase {
    const char* name;
    const char* peer;
    const char* forwarded_for;
    std::vector<std::string> trusted;
    const char* client;
};

class ClientAddressTest : public testing::TestWithParam<ClientCase> {};

TEST_P(ClientAddressTest, TrustsTheHeaderOnlyFromNamedProxies) {
    const auto& c = GetParam();
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, c.trusted), c.client);
}

const std::vector<std::string> kProxy{"10.0.0.2"};

INSTANTIATE_TEST_SUITE_P(
    Table, ClientAddressTest,
    testing::Values(
        ClientCase{"NoProxyNamed", "203.0.113.9", "198.51.100.1", {}, "203.0.113.9"},
        ClientCase{"HeaderFromAStranger", "203.0.113.9", "198.51.100.1", kProxy, "203.0.113.9"},
        ClientCase{"BehindTheProxy", "10.0.0.2", "198.51.100.1", kProxy, "198.51.100.1"},
        ClientCase{"ForgedLeftmostHopIgnored", "10.0.0.2", "1.1.1.1, 198.51.100.1", kProxy, "198.51.100.1"},
        ClientCase{
            "ChainOfNamedProxies", "10.0.0.2", "198.51.100.1, 10.0.0.3", {"10.0.0.2", "10.0.0.3"}, "198.51.100.1"},
        ClientCase{"ProxyWithoutHeader", "10.0.0.2", "", kProxy, "10.0.0.2"},
        ClientCase{"GarbageHopStopsAtTheProxy", "10.0.0.2", "evil\", <x>", kProxy, "10.0.0.2"},
        ClientCase{"DualStackPeer", "::ffff:10.0.0.2", "2001:db8::7", kProxy, "2001:db8::7"},
        ClientCase{"AddressesCompareCanonically", "10.0.0.2", " 2001:DB8:0::7 ", kProxy, "2001:db8::7"}),
    row_name);

// A mapped IPv4 entry is kept as plain IPv4, a host name is refused with that entry quoted, and a
// trailing comma fails as well.
TEST(TrustedProxiesTest, ParsesAListAndNamesTheFirstBadEntry) {
    auto parsed = parse_trusted_proxies("10.0.0.2, ::1,::ffff:127.0.0.1");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value(), (std::vector<std::string>{"10.0.0.2", "::1", "127.0.0.1"}));
    EXPECT_EQ(parse_trusted_proxies("10.0.0.2,proxy.local").error(),
              "--trusted-proxies: esperado endereços IP separados por vírgula; recebido \"proxy.local\"");
    EXPECT_FALSE(parse_trusted_proxies("10.0.0.2,"));
}

}  // namespace
}  // namespace voxa_plena::server
