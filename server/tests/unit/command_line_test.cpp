/*
 * Drives read_settings and read_admin_password_args with argument lists and a fake environment.
 * Each read either produces settings, flattened by summary into one line, or ends with an exact
 * text and exit code, and the test compares whichever comes back. Table rows cover defaults, the
 * --name=value and --name value forms, repeats, environment fallbacks and refusals. Separate tests
 * check the help and version output.
 */
#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "param_name.hpp"
#include "settings.hpp"

namespace voxa_plena::server {
namespace {

// Builds the lookup that the readers consult. The two fixed variables are added with emplace, so a
// row that sets either one keeps its own value, and any other name reads as absent.
EnvLookup environment(std::map<std::string, std::string> values) {
    values.emplace("ASAAS_API_KEY", "chave");
    values.emplace("ASAAS_WEBHOOK_TOKEN", "0123456789abcdef");
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// The settings a row looks at, as one text, so a row names what it expects in a single field.
std::string summary(const Settings& s) {
    // Proxies are joined with commas and no spaces, so the --trusted-proxies row shows the parsed
    // list rather than the text given.
    std::string proxies;
    for (const auto& proxy : s.trusted_proxies) proxies += (proxies.empty() ? "" : ",") + proxy;
    return "listen=" + s.listen_address + " port=" + std::to_string(s.port) + " data=" + s.data_dir +
           " db=" + s.database + " url=" + s.public_url + " proxies=" + proxies +
           " max=" + std::to_string(s.max_reais) + " refund=" + (s.auto_refund ? "on" : "off") +
           " log=" + (s.access_log ? "on" : "off");
}

// An empty command line and environment give no database, no public URL and no trusted proxies,
// with refunds and the access log on.
const std::string kDefaults = "listen=127.0.0.1 port=8080 data=data db= url= proxies= max=1000 refund=on log=on";

struct Line {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string expected;  // the summary, or the exact refusal
    int exit_code = -1;    // -1: settings expected
};

class ServerCommandLine : public testing::TestWithParam<Line> {};

// An exit_code below zero means the row expects settings; otherwise the read must end with that
// code and exactly the expected text.
TEST_P(ServerCommandLine, WhenReadThenSettingsOrTheExactRefusal) {
    const Line& line = GetParam();
    auto read = read_settings(line.args, environment(line.env));
    if (line.exit_code < 0) {
        // On an unexpected refusal, the failure message shows the refusal text instead of only the
        // variant mismatch.
        ASSERT_TRUE(std::holds_alternative<Settings>(read)) << std::get<command_line::Ending>(read).text;
        EXPECT_EQ(summary(std::get<Settings>(read)), line.expected);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<command_line::Ending>(read));
    EXPECT_EQ(std::get<command_line::Ending>(read).exit_code, line.exit_code);
    EXPECT_EQ(std::get<command_line::Ending>(read).text, line.expected);
}

// Every refusal here ends with exit code 2. A value right after a flag is taken even when it
// starts with dashes, a flag left without its value at the end is refused, and single-dash options
// are unknown. The database refusal names the variable without quoting what it held.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerCommandLine,
    testing::Values(
        Line{"nothing", {}, {}, kDefaults},
        Line{"both_forms",
             {"--port=9000", "--listen", "0.0.0.0", "--data-dir", "/var/lib/voxa", "--max-reais", "50"},
             {},
             "listen=0.0.0.0 port=9000 data=/var/lib/voxa db= url= proxies= max=50 refund=on log=on"},
        // Scripts put defaults first and their own choice after.
        Line{"last_of_a_repeated_option_wins",
             {"--port", "1", "--port=2", "--access-log", "on", "--access-log=off"},
             {},
             "listen=127.0.0.1 port=2 data=data db= url= proxies= max=1000 refund=on log=off"},
        Line{"public_address_loses_its_trailing_slash",
             {"--public-url=https://voxa.example/", "--trusted-proxies", "10.0.0.2, ::ffff:10.0.0.3"},
             {},
             "listen=127.0.0.1 port=8080 data=data db= url=https://voxa.example proxies=10.0.0.2,10.0.0.3 max=1000 "
             "refund=on log=on"},
        Line{"database_from_the_environment",
             {},
             {{"VOXA_DATABASE", "postgresql://voxa@db/voxa"}},
             "listen=127.0.0.1 port=8080 data=data db=postgresql://voxa@db/voxa url= proxies= max=1000 refund=on "
             "log=on"},
        Line{"database_flag_beats_the_environment",
             {"--database", "postgres://a@b/c"},
             {{"VOXA_DATABASE", "postgresql://voxa@db/voxa"}},
             "listen=127.0.0.1 port=8080 data=data db=postgres://a@b/c url= proxies= max=1000 refund=on log=on"},
        Line{"bad_database_in_the_environment_is_named_and_not_repeated",
             {},
             {{"VOXA_DATABASE", "mysql://voxa:s3cr3t@db/voxa"}},
             "VOXA_DATABASE: esperado postgresql://usuário@servidor/banco",
             2},
        Line{"negative_port", {"--port", "-1"}, {}, "--port: esperado inteiro de 0 a 65535; recebido \"-1\"", 2},
        Line{"empty_value", {"--listen="}, {}, "--listen: esperado texto não vazio; recebido \"\"", 2},
        Line{"on_off_only", {"--demo=yes"}, {}, "--demo: esperado on ou off; recebido \"yes\"", 2},
        Line{"value_taken_as_given_even_with_dashes",
             {"--data-dir", "--port=1"},
             {},
             "listen=127.0.0.1 port=8080 data=--port=1 db= url= proxies= max=1000 refund=on log=on"},
        Line{"missing_value_at_the_end", {"--port=1", "--data-dir"}, {}, "--data-dir: falta o valor", 2},
        Line{"secret_is_never_a_flag", {"--asaas-api-key=k"}, {}, "opção desconhecida: --asaas-api-key", 2},
        Line{"single_dash", {"-p", "80"}, {}, "opção desconhecida: -p", 2},
        Line{"stray_argument_after_options", {"--port", "1", "2"}, {}, "argumento inesperado: 2", 2}),
    row_name);

TEST(ServerCommandLine, WhenHelpIsAskedThenEveryOptionShowsItsDefaultAndVariable) {
    // The third list puts a bad --port before --help, so help still wins over that earlier refusal
    // and exits with code 0.
    const std::vector<std::vector<std::string>> asking{{"--help"}, {"-h"}, {"--port=x", "--help"}};
    for (const auto& asked : asking) {
        auto read = read_settings(asked, environment({}));
        ASSERT_TRUE(std::holds_alternative<command_line::Ending>(read)) << asked.back();
        const auto& [code, text] = std::get<command_line::Ending>(read);
        EXPECT_EQ(code, 0);
        // Each fragment only has to appear somewhere in the help text; neither order nor layout is
        // checked.
        for (const char* shown :
             {"uso: voxa-server", "--port N", "(padrão: 8080)", "--access-log on|off", "(padrão: on)",
              "variável de ambiente VOXA_DATABASE", "ASAAS_API_KEY", "ASAAS_WEBHOOK_TOKEN", "--version",
              "(padrão: https://sandbox.asaas.com/api/v3)", "admin-password"}) {
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing from:\n" << text;
        }
    }
}

TEST(ServerCommandLine, WhenTheVersionIsAskedThenItComesAlone) {
    auto read = read_settings({"--version"}, environment({}));
    ASSERT_TRUE(std::holds_alternative<command_line::Ending>(read));
    EXPECT_EQ(std::get<command_line::Ending>(read).exit_code, 0);
    // The version text is the program name, a space, command_line::version() and a newline, with
    // nothing else around it.
    EXPECT_EQ(std::get<command_line::Ending>(read).text, std::string("voxa-server ") + command_line::version() + "\n");
}

// An empty last field in expected, as in the first row, means no database came from either a flag
// or the environment.
struct AdminLine {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string expected;  // "email|data|database", or the exact refusal
};

class AdminPasswordLine : public testing::TestWithParam<AdminLine> {};

// For refusals only the text is compared here; the exit code is not checked.
TEST_P(AdminPasswordLine, WhenReadThenArgumentsOrTheExactRefusal) {
    auto read = read_admin_password_args(GetParam().args, environment(GetParam().env));
    if (auto* parsed = std::get_if<AdminPasswordArgs>(&read)) {
        EXPECT_EQ(parsed->email + "|" + parsed->data_dir + "|" + parsed->database, GetParam().expected);
    } else {
        EXPECT_EQ(std::get<command_line::Ending>(read).text, GetParam().expected);
    }
}

// The data folder defaults to data, a missing --email is refused as if it were empty, and server
// options such as --port are unknown to this reader.
INSTANTIATE_TEST_SUITE_P(
    Table, AdminPasswordLine,
    testing::Values(
        AdminLine{"email_and_folder", {"--email", "op@example.com", "--data-dir=/srv"}, {}, "op@example.com|/srv|"},
        AdminLine{"database_from_the_environment",
                  {"--email=op@example.com"},
                  {{"VOXA_DATABASE", "postgresql://voxa@db/voxa"}},
                  "op@example.com|data|postgresql://voxa@db/voxa"},
        AdminLine{"no_email", {}, {}, "--email: esperado um e-mail; recebido \"\""},
        AdminLine{"not_an_email", {"--email", "operador"}, {}, "--email: esperado um e-mail; recebido \"operador\""},
        AdminLine{"email_without_value", {"--email"}, {}, "--email: falta o valor"},
        AdminLine{
            "server_option_is_unknown_here", {"--email=op@example.com", "--port=1"}, {}, "opção desconhecida: --port"}),
    row_name);

}  // namespace
}  // namespace voxa_plena::server
