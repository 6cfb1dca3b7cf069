/*
 * Tests the simulator's command-line reader. read_options returns either Options or a
 * command_line::Ending that carries an exit code and text. The table checks how flags and
 * environment values take precedence, how joined and separate values are read, and the exact
 * refusal text, which always ends with exit code 2. parse_options is the result-style entry used
 * for range checks. Help and version end the reading with code 0 and need no API key.
 */
#include <gtest/gtest.h>

#include <variant>

#include "options.hpp"

namespace voxa_plena::sim {
namespace {

struct Line {
    std::string name;
    std::vector<std::string> args;
    // These stand for the two environment variables; nullptr means the variable is unset.
    const char* env_key;
    const char* env_token;
    std::string expected;  // "port key url token", or the exact refusal
};

class SimCommandLine : public ::testing::TestWithParam<Line> {};

TEST_P(SimCommandLine, WhenReadThenOptionsOrTheExactRefusal) {
    auto read = read_options(GetParam().args, GetParam().env_key, GetParam().env_token);
    if (auto* options = std::get_if<Options>(&read)) {
        // Joining the four fields with single spaces shows an empty field as two spaces in a row,
        // as in "8123 k  " where the URL and token are empty.
        EXPECT_EQ(std::to_string(options->port) + " " + options->api_key + " " + options->webhook_url + " " +
                      options->webhook_token,
                  GetParam().expected);
        return;
    }
    // If the result is not an Ending, std::get throws bad_variant_access and the test fails.
    EXPECT_EQ(std::get<command_line::Ending>(read).exit_code, 2);
    EXPECT_EQ(std::get<command_line::Ending>(read).text, GetParam().expected);
}

// Port reads 0 when no --port is given, and a repeated flag keeps its last value. "-1" after a
// flag is taken as that flag's value and then refused. "--port=" gives an empty value that goes to
// the number check instead of counting as missing. A bare argument is an unknown option, and an
// unknown joined flag is named without its "=value".
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCommandLine,
    ::testing::Values(
        Line{"secrets_from_the_environment",
             {"--webhook-url", "http://127.0.0.1:9/h"},
             "env-key",
             "env-token",
             "0 env-key http://127.0.0.1:9/h env-token"},
        Line{"flags_beat_the_environment",
             {"--api-key=flag-key", "--webhook-url=https://x.example/h", "--webhook-token", "flag-token"},
             "env-key",
             "env-token",
             "0 flag-key https://x.example/h flag-token"},
        Line{"last_port_wins", {"--port", "1", "--port=8123"}, "k", nullptr, "8123 k  "},
        Line{"negative_number_as_a_separate_value",
             {"--fail-charges", "-1"},
             "k",
             nullptr,
             "--fail-charges espera um inteiro não negativo; recebido \"-1\""},
        Line{"number_with_a_unit",
             {"--webhook-delay-ms=10ms"},
             "k",
             nullptr,
             "--webhook-delay-ms espera um inteiro não negativo; recebido \"10ms\""},
        Line{"missing_value_at_the_end", {"--port", "1", "--webhook-token"}, "k", nullptr, "--webhook-token sem valor"},
        Line{"empty_joined_value_is_a_value",
             {"--port="},
             "k",
             nullptr,
             "--port espera um inteiro não negativo; recebido \"\""},
        Line{"stray_argument", {"8080"}, "k", nullptr, "opção desconhecida: 8080"},
        Line{"unknown_with_value", {"--pay=all"}, "k", nullptr, "opção desconhecida: --pay"}),
    [](const auto& row) { return row.param.name; });

TEST(SimCommandLine, WhenALatencyIsGivenThenEveryGatewayAnswerWaitsThatLong) {
    // 300 lands in the behaviour. 60001 is one above the 0 to 60000 range, and the refusal names
    // the behaviour field latencyMs instead of the flag.
    auto read = parse_options({"--latency-ms", "300"}, "k", nullptr);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().behaviour.latency_ms, 300);
    auto refused = parse_options({"--latency-ms", "60001"}, "k", nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "valor inválido para latencyMs: esperado inteiro de 0 a 60000; recebido 60001");
}

TEST(SimCommandLine, WhenHelpOrVersionIsAskedThenTheyEndTheReadingWithSuccess) {
    // Both environment values are null, so help must succeed without an API key.
    auto help = read_options({"--help"}, nullptr, nullptr);
    ASSERT_TRUE(std::holds_alternative<command_line::Ending>(help));
    EXPECT_EQ(std::get<command_line::Ending>(help).exit_code, 0);
    const std::string& text = std::get<command_line::Ending>(help).text;
    // Checking fragments instead of the whole text lets the help layout change freely.
    for (const char* shown : {"uso: voxa-pix-sim", "--port N", "--drop-webhooks", "--fail-charges-after-create N",
                              "--latency-ms MS", "variável de ambiente VOXA_PIX_SIM_API_KEY",
                              "variável de ambiente VOXA_PIX_SIM_WEBHOOK_TOKEN", "(padrão: both)"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing from:\n" << text;
    }
    // No key is needed to ask for the version.
    auto version = read_options({"--version"}, nullptr, nullptr);
    ASSERT_TRUE(std::holds_alternative<command_line::Ending>(version));
    EXPECT_EQ(std::get<command_line::Ending>(version).exit_code, 0);
    // The version text is the program name, a space, the version and a newline.
    EXPECT_EQ(std::get<command_line::Ending>(version).text,
              std::string("voxa-pix-sim ") + command_line::version() + "\n");
}

}  // namespace
}  // namespace voxa_plena::sim
