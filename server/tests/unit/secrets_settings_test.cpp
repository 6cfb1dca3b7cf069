/*
 * Checks the secret helpers and the command-line settings parser. The secret tests cover password
 * hashing, random tokens, plain and keyed digests, and whole-text comparison. The settings tests
 * feed parse_settings argument lists together with an environment lookup built from a map. Secrets
 * come only from that lookup. Refusals are compared word for word with the message the parser must
 * give.
 */
#include <gtest/gtest.h>

#include <map>

#include "secrets.hpp"
#include "settings.hpp"

namespace voxa_plena::server {
namespace {

class SecretsTest : public testing::Test {
protected:
    // The hashing and token helpers need init_secrets to succeed once before any test in the
    // suite.
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }
};

TEST_F(SecretsTest, PasswordHashVerifiesOnlyTheSamePassword) {
    // The result is an Argon2id encoded hash, so the same call gives a text that verify_password
    // can check later.
    auto hash = hash_password("uma senha longa o bastante");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash.value().starts_with("$argon2id$"));
    EXPECT_TRUE(verify_password(hash.value(), "uma senha longa o bastante"));
    // Changing the case of the last letter alone must fail verification.
    EXPECT_FALSE(verify_password(hash.value(), "uma senha longa o bastantE"));
    EXPECT_EQ(hash.value().find("uma senha"), std::string::npos);
}

TEST_F(SecretsTest, TokensAreRandomAndUrlSafe) {
    std::string a = random_token(), b = random_token();
    EXPECT_NE(a, b);
    // 43 characters is the unpadded base64url length of 32 bytes. Only the URL-safe alphabet may
    // appear.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST_F(SecretsTest, HashesAreStableAndKeyed) {
    // A fixed digest for a fixed input, so any change to the hashing shows up here.
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(keyed_hash_hex("k1", "12345678909"), keyed_hash_hex("k1", "12345678909"));
    EXPECT_NE(keyed_hash_hex("k1", "12345678909"), keyed_hash_hex("k2", "12345678909"));
}

TEST_F(SecretsTest, SameSecretComparesWholeTexts) {
    EXPECT_TRUE(same_secret("token-123", "token-123"));
    EXPECT_FALSE(same_secret("token-123", "token-124"));
    // A prefix of the secret must not match, so the comparison covers the whole length.
    EXPECT_FALSE(same_secret("token-123", "token-12"));
    EXPECT_FALSE(same_secret("", "x"));
}

// The map is copied into the lookup, so the returned function stays usable after the argument is
// gone. Names that are not present give nullopt, just as an unset variable would.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// The webhook token is exactly 16 characters, the minimum the parser accepts.
const EnvLookup kSecrets = env_of({{"ASAAS_API_KEY", "chave"}, {"ASAAS_WEBHOOK_TOKEN", "0123456789abcdef"}});

TEST(SettingsTest, FlagsInBothFormsAndSecretsFromTheEnvironment) {
    // Mixes "--port=9000" with "--public-url value", covering both flag forms. The trailing slash
    // of the public URL is expected to be dropped.
    auto settings = parse_settings(
        {"--port=9000", "--public-url", "https://voxa.example/", "--max-reais", "50", "--access-log=off"}, kSecrets);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings.value().port, 9000);
    EXPECT_EQ(settings.value().public_url, "https://voxa.example");
    EXPECT_EQ(settings.value().max_reais, 50);
    EXPECT_FALSE(settings.value().access_log);
    EXPECT_EQ(settings.value().asaas_api_key, "chave");
    // When a public URL is set, it wins over the bound port.
    EXPECT_EQ(effective_public_url(settings.value(), 9000), "https://voxa.example");
}

// A webhook answered 200 must be on disk, so a power cut cannot take back a counted vote.
TEST(SettingsTest, CommitsAreDurableUnlessTurnedOff) {
    auto defaults = parse_settings({}, kSecrets);
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults.value().full_sync);
    EXPECT_TRUE(defaults.value().auto_refund);
    EXPECT_FALSE(defaults.value().demo);
    // Each flag takes on and off values. The stall time is read as a number of milliseconds.
    auto off = parse_settings({"--full-sync=off", "--auto-refund=off", "--demo=on", "--stream-stall-ms=500"}, kSecrets);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off.value().full_sync);
    EXPECT_FALSE(off.value().auto_refund);
    EXPECT_TRUE(off.value().demo);
    EXPECT_EQ(off.value().stream_stall_ms, 500);
}

TEST(SettingsTest, DefaultPublicAddressFollowsTheBoundPort) {
    auto settings = parse_settings({"--port=0"}, kSecrets);
    ASSERT_TRUE(settings);
    // With port 0, the real port is known only after binding. The default address is then built
    // from it on the loopback address.
    EXPECT_EQ(effective_public_url(settings.value(), 41234), "http://127.0.0.1:41234");
}

struct BadSettings {
    std::vector<std::string> args;
    const char* error;
};

class BadSettingsTest : public testing::TestWithParam<BadSettings> {};

TEST_P(BadSettingsTest, RefusesWithAReason) {
    auto settings = parse_settings(GetParam().args, kSecrets);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), GetParam().error);
}

// "8o" has a letter o where a zero was meant. The public-URL row carries a quote and markup, and
// the trusted-proxies row reports only the entry that is not an IP address.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingsTest,
    testing::Values(BadSettings{{"--port=70000"}, "--port: esperado inteiro de 0 a 65535; recebido \"70000\""},
                    BadSettings{{"--port=8o"}, "--port: esperado inteiro de 0 a 65535; recebido \"8o\""},
                    BadSettings{{"--colour=blue"}, "opção desconhecida: --colour"},
                    BadSettings{{"--port"}, "--port: falta o valor"},
                    BadSettings{{"serve"}, "argumento inesperado: serve"},
                    BadSettings{{"--public-url=https://x.example/\"><script>"},
                                "--public-url: esperado endereço http:// ou https://; recebido "
                                "\"https://x.example/\"><script>\""},
                    BadSettings{{"--webhook-path=/api/hook"},
                                "--webhook-path: esperado caminho começando com / fora de /api e /admin; recebido "
                                "\"/api/hook\""},
                    BadSettings{{"--max-reais=4"}, "--max-reais: esperado inteiro de 5 a 1000000; recebido \"4\""},
                    BadSettings{{"--trusted-proxies=10.0.0.2,proxy.local"},
                                "--trusted-proxies: esperado endereços IP separados por vírgula; recebido "
                                "\"proxy.local\""}));

TEST(SettingsTest, SecretsAreRequiredAndNeverFlags) {
    EXPECT_EQ(parse_settings({}, env_of({})).error(), "defina a chave do Asaas na variável ASAAS_API_KEY");
    // "curto" is five characters, well under the 16 required.
    EXPECT_EQ(parse_settings({}, env_of({{"ASAAS_API_KEY", "k"}, {"ASAAS_WEBHOOK_TOKEN", "curto"}})).error(),
              "defina ASAAS_WEBHOOK_TOKEN com pelo menos 16 caracteres");
    // Passing the API key as a flag must fail even when the environment has it.
    EXPECT_FALSE(parse_settings({"--asaas-api-key=k"}, kSecrets));
}

TEST(AdminPasswordArgsTest, NeedsAnEmail) {
    EXPECT_EQ(parse_admin_password_args({"--email", "op@example.com"}).value().email, "op@example.com");
    // A bare word is not accepted as an email, and an empty argument list is refused.
    EXPECT_FALSE(parse_admin_password_args({"--email", "operador"}));
    EXPECT_FALSE(parse_admin_password_args({}));
}

}  // namespace
}  // namespace voxa_plena::server
