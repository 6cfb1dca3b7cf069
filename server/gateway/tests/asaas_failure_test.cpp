/*
 * Tests the gateway's failure reporting and input checks. failure_text and sanitize_gateway_text
 * turn HTTP answers into operator messages, masking long digit runs and the API key. Other tests
 * cover the base URL check, the client's refusals before any request is sent, the money
 * conversions and url_component escaping. Table-driven cases use TestWithParam, and most
 * instantiations are named so a failing row is reported by its name.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "asaas_failure.hpp"
#include "gateway.hpp"
#include "http.hpp"
#include "money.hpp"

namespace voxa_plena::gateway {
namespace {

// No message may contain this key; the key_echoed_back row puts it inside a gateway description to
// prove it becomes ***.
constexpr const char* kKey = "$aact_TESTKEY_123";

struct FailureCase {
    std::string name;
    long status;
    std::string body;
    std::string text;
};

class FailureText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureText, WhenAsaasRefusesThenTheOperatorReadsWhatToDoWithoutSecrets) {
    // Each row fixes the status, the raw body and the exact message. The check that follows
    // applies to every row, even those whose body never echoes the key.
    std::string text = failure_text(GetParam().status, GetParam().body, kKey);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(text.find("TESTKEY"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureText,
    ::testing::Values(
        FailureCase{"key_refused", 401, R"({"errors":[{"code":"invalid_access_token","description":"x"}]})",
                    "chave do Asaas recusada; confira a chave de API configurada no servidor"},
        FailureCase{"server_error", 500, "<html>oops</html>",
                    "gateway de pagamento indisponível; tente de novo em instantes"},
        FailureCase{"rate_limited", 429, "", "limite de requisições do Asaas atingido; tente de novo em instantes"},
        FailureCase{"not_found", 404, R"({"errors":[{"code":"invalid_object","description":"Cobrança inexistente."}]})",
                    "cobrança ou cliente não encontrado no Asaas (Cobrança inexistente.)"},
        FailureCase{
            "descriptions_joined", 400,
            R"({"errors":[{"code":"a","description":"Valor mínimo é R$ 5,00."},{"code":"b","description":"Data inválida."}]})",
            "o Asaas recusou o pedido: Valor mínimo é R$ 5,00.; Data inválida."},
        FailureCase{"cpf_masked", 400,
                    R"({"errors":[{"code":"invalid_cpfCnpj","description":"CPF 123.456.789-09 inválido"}]})",
                    "o Asaas recusou o pedido: CPF *** inválido"},
        FailureCase{"key_echoed_back", 400,
                    R"({"errors":[{"code":"x","description":"chave $aact_TESTKEY_123 bloqueada"}]})",
                    "o Asaas recusou o pedido: chave *** bloqueada"},
        FailureCase{"line_breaks_flattened", 400, R"({"errors":[{"code":"x","description":"linha 1\nlinha 2"}]})",
                    "o Asaas recusou o pedido: linha 1 linha 2"},
        FailureCase{"no_description", 422, "not json", "o Asaas recusou o pedido (HTTP 422)"}),
    [](const auto& row) { return row.param.name; });

TEST(SanitizeGatewayText, WhenTheTextIsLongThenItIsCutOnACharacterBoundary) {
    // The expected text shows the cut landing before the two-byte 'ç' rather than inside it, with
    // an ellipsis in place of the rest.
    std::string text = sanitize_gateway_text(std::string(299, 'a') + "ção", "");
    EXPECT_EQ(text, std::string(299, 'a') + "…");
}

TEST(SanitizeGatewayText, WhenDigitRunsAreShortThenTheyStay) {
    // The date and the counts survive, while only the CNPJ, a longer run of digits with
    // separators, is masked.
    EXPECT_EQ(sanitize_gateway_text("pedido 2024-06-12, 10 votos, CNPJ 12.345.678/0001-95", ""),
              "pedido 2024-06-12, 10 votos, CNPJ ***");
}

struct UrlCase {
    std::string url;
    bool safe;
};

class SafeBaseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SafeBaseUrl, WhenCheckedThenTheKeyOnlyTravelsEncryptedOrStaysOnThisMachine) {
    // The URL is streamed so the failing row is identified, since this suite has no name
    // generator.
    EXPECT_EQ(is_safe_base_url(GetParam().url), GetParam().safe) << GetParam().url;
}

// Accepted are https to any host and plain http only to a loopback host in any letter case.
// Rejected are user info before the host, hosts that merely begin with a loopback address,
// out-of-range ports, spaces, a missing scheme and a missing host.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeBaseUrl,
    ::testing::Values(UrlCase{"https://api.asaas.com/v3", true}, UrlCase{"https://sandbox.asaas.com/api/v3", true},
                      UrlCase{"http://127.0.0.1:8080/v3", true}, UrlCase{"http://localhost:9/v3", true},
                      UrlCase{"http://[::1]:9/v3", true}, UrlCase{"http://api.asaas.com/v3", false},
                      UrlCase{"http://127.0.0.1.attacker.example/v3", false},
                      UrlCase{"http://127.0.0.1:80@attacker.example/v3", false}, UrlCase{"ftp://127.0.0.1/v3", false},
                      UrlCase{"https://", false}, UrlCase{"", false},
                      // Read as the connecting library reads them (RFC 3986: scheme and host case-insensitive).
                      UrlCase{"HTTP://LOCALHOST:9/v3", true}, UrlCase{"http://127.1:9/v3", true},
                      UrlCase{"http://127.0.0.1.5/v3", false}, UrlCase{"http://[::1]@attacker.example/v3", false},
                      UrlCase{"https://api.asaas.com@attacker.example/v3", false},
                      UrlCase{"https://user:pw@api.asaas.com/v3", false}, UrlCase{"http://127.0.0.1:99999/v3", false},
                      UrlCase{"http://127.0.0.1 /v3", false}, UrlCase{"127.0.0.1/v3", false}));

TEST(AsaasClient, WhenTheBaseAddressIsPlainHttpElsewhereThenNothingIsSent) {
    // The client gets a plain-http address that is not loopback, so the call must fail on the
    // address check with this exact message.
    auto client = make_asaas_client({"http://api.asaas.com/v3", "k", 100, 100, 1});
    auto customer = client->create_customer({"Ana", "12345678909"});
    ASSERT_FALSE(customer.ok());
    EXPECT_EQ(customer.error(), "endereço do Asaas recusado: use https (http só para 127.0.0.1)");
}

TEST(AsaasClient, WhenAChargeIdCouldChangeThePathThenItIsRefusedBeforeSending) {
    auto client = make_asaas_client({"http://127.0.0.1:9/v3", "k", 100, 100, 1});
    // Each id would leave the payments path, add a query, break the request line, or name no
    // charge; the expected error shows the id check comes before any connection to port 9.
    for (std::string id : {"../customers", "pay_1?x=1", "pay 1", ""}) {
        auto payment = client->payment(id);
        ASSERT_FALSE(payment.ok()) << id;
        EXPECT_EQ(payment.error(), "identificador de cobrança inválido") << id;
    }
}

struct MoneyCase {
    std::string json;
    std::optional<long long> cents;
};

class CentsFromReais : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(CentsFromReais, WhenAsaasWritesReaisThenWholeCentsAreRead) {
    // The parsed JSON keeps its number kind, so integer, unsigned and floating rows reach the
    // three different branches of cents_from_reais.
    EXPECT_EQ(cents_from_reais(nlohmann::json::parse(GetParam().json)), GetParam().cents) << GetParam().json;
}

// 18446744073709551615 fits only as unsigned, so it meets the unsigned bound. 1000000000000 equals
// kMaxReais and is still accepted. 5.005 and 20.000001 are refused as fractions of a cent.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentsFromReais,
    ::testing::Values(MoneyCase{"5", 500}, MoneyCase{"10.1", 1010}, MoneyCase{"0.29", 29},
                      MoneyCase{"1234567.89", 123456789}, MoneyCase{"5.005", std::nullopt},
                      MoneyCase{"\"5\"", std::nullopt}, MoneyCase{"null", std::nullopt},
                      // Values whose cents do not fit: 4611686018427387924 * 100 wraps to 2000 in 64 bits.
                      MoneyCase{"4611686018427387924", std::nullopt}, MoneyCase{"18446744073709551615", std::nullopt},
                      MoneyCase{"-4611686018427387924", std::nullopt}, MoneyCase{"4.611686018427388e18", std::nullopt},
                      MoneyCase{"1e300", std::nullopt}, MoneyCase{"1000000000000", 100000000000000},
                      MoneyCase{"20.000001", std::nullopt}, MoneyCase{"19.99", 1999}, MoneyCase{"0.07", 7},
                      MoneyCase{"123456.78", 12345678}));

TEST(ReaisText, WhenCentsAreWrittenThenTwoDecimalsFollowThePoint) {
    EXPECT_EQ(reais_text(500), "5.00");
    EXPECT_EQ(reais_text(1005), "10.05");
    EXPECT_EQ(reais_json(1250).dump(), "12.5");
    EXPECT_EQ(reais_json(700).dump(), "7");
}

TEST(UrlComponent, WhenAReferenceHasReservedCharactersThenTheyAreEscaped) {
    EXPECT_EQ(url_component("vote-1_a.b~c"), "vote-1_a.b~c");
    EXPECT_EQ(url_component("a&b=c d/é"), "a%26b%3Dc%20d%2F%C3%A9");
    // The string is built with an explicit length so the NUL byte reaches url_component instead of
    // ending the string.
    EXPECT_EQ(url_component(std::string("a\0b", 3)), "a%00b");
}

// GLib's escaping with no reserved character allowed keeps exactly RFC 3986's unreserved set.
TEST(UrlComponent, WhenEveryByteIsEscapedThenTheAnswerMatchesGlib) {
    // Byte 0 is skipped because c_str would end GLib's argument there; the NUL case is covered by
    // the test above.
    for (int byte = 1; byte < 256; ++byte) {
        std::string one(1, static_cast<char>(byte));
        std::unique_ptr<char, decltype(&g_free)> expected(g_uri_escape_string(one.c_str(), nullptr, TRUE), &g_free);
        EXPECT_EQ(url_component(one), expected.get()) << byte;
    }
}

}  // namespace
}  // namespace voxa_plena::gateway
