/*
 * Reads the settings of the server and of the admin-password command from command-line flags and
 * environment variables. Each option is a Flag row holding its help text and a Setter closure
 * bound to one field of the object being filled. read_flags registers every row with CLI11 and
 * lets the library collect raw strings. apply_flags then runs each Setter, so every value is
 * checked by this file's own rules and messages. The gateway's secrets come from environment
 * variables only, checked after the flags. The read_ functions return either the values or an
 * Ending with an exit code and text, which the parse_ wrappers turn into an error Result.
 */
#include "settings.hpp"

#include <CLI/CLI.hpp>
#include <charconv>

#include "client_address.hpp"
#include "postgres.hpp"
#include "text_checks.hpp"
#include "vote_price.hpp"

namespace voxa_plena::server {
namespace {

// The database address may carry a password, which the process list would show as a flag.
constexpr const char* kDatabaseVariable = "VOXA_DATABASE";

using Setter = std::function<Status(const std::string&)>;

// Every message starts with "--" and the flag name, as in "--port: esperado inteiro de 0 a 65535;
// recebido \"x\"". apply_flags relies on that prefix to put the variable's name in its place when
// the value came from the environment.
Status bad(const std::string& flag, const std::string& expected, const std::string& value) {
    return fail("--" + flag + ": esperado " + expected + "; recebido \"" + value + "\"");
}

template <class Int>
Setter number(Int& target, const std::string& flag, Int low, Int high) {
    // The closure keeps a reference to target, so the object it points into must outlive the
    // Setter.
    return [&target, flag, low, high](const std::string& value) -> Status {
        Int parsed{};
        // from_chars must consume the whole text: "80x", " 80", "+80" and "" all fail. Text out of
        // the type's range sets ec instead of wrapping. For port, "70000" parses but fails the
        // upper bound 65535.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (ec != std::errc{} || end != value.data() + value.size() || parsed < low || parsed > high) {
            return bad(flag, "inteiro de " + std::to_string(low) + " a " + std::to_string(high), value);
        }
        target = parsed;
        return Done{};
    };
}

// Quotes, angle brackets and blanks would break the pages' metadata the address is written into.
bool is_safe_url(const std::string& url) {
    // rfind at position 0 is a prefix test, so the scheme must be written in lowercase exactly as
    // shown.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    if (!printable_length(url)) return false;
    return url.find_first_of("\"'<>\\ `") == std::string::npos;
}

Setter url(std::string& target, const std::string& flag) {
    return [&target, flag](const std::string& value) -> Status {
        if (!is_safe_url(value)) return bad(flag, "endereço http:// ou https://", value);
        target = value;
        while (!target.empty() && target.back() == '/') target.pop_back();
        return Done{};
    };
}

Setter path(std::string& target, const std::string& flag) {
    return [&target, flag](const std::string& value) -> Status {
        // The path must start with "/", have at least one more character, stay out of "/api/" and
        // anything starting with "/admin", and pass the same character checks as a URL once placed
        // behind a dummy host. "/hooks/pay" passes, while "/" and "/admin-x" fail.
        bool reserved = value.rfind("/api/", 0) == 0 || value.rfind("/admin", 0) == 0;
        if (value.size() < 2 || value[0] != '/' || reserved || !is_safe_url("http://x" + value)) {
            return bad(flag, "caminho começando com / fora de /api e /admin", value);
        }
        target = value;
        return Done{};
    };
}

Setter text(std::string& target, const std::string& flag) {
    return [&target, flag](const std::string& value) -> Status {
        // An empty value is refused, so giving the option with "" never clears a default.
        if (value.empty()) return bad(flag, "texto não vazio", value);
        target = value;
        return Done{};
    };
}

// The value may carry a password: a refusal never repeats it.
Setter database(std::string& target) {
    return [&target](const std::string& value) -> Status {
        // is_connection_string alone decides acceptance. Because the message starts with
        // "--database", a bad value from the environment is reported as "VOXA_DATABASE: esperado
        // ...".
        if (!postgres::is_connection_string(value)) {
            return fail("--database: esperado postgresql://usuário@servidor/banco");
        }
        target = value;
        return Done{};
    };
}

Setter proxies(std::vector<std::string>& target) {
    return [&target](const std::string& value) -> Status {
        // The parsed list replaces whatever the target held, and parse_trusted_proxies' own
        // message is returned as it is.
        auto parsed = parse_trusted_proxies(value);
        if (!parsed) return fail(parsed.error());
        target = std::move(parsed).value();
        return Done{};
    };
}

Setter on_off(bool& target, const std::string& flag) {
    return [&target, flag](const std::string& value) -> Status {
        // Only lowercase "on" and "off" are accepted; "ON", "true" or "1" fail.
        if (value != "on" && value != "off") return bad(flag, "on ou off", value);
        target = value == "on";
        return Done{};
    };
}

// One option of a command line: how the help shows it and how its value is checked and kept.
struct Flag {
    std::string name;
    std::string value_name;
    std::string description;
    // Shown only in the help. A flag that is not given leaves its field at the value the object
    // started with.
    std::string default_text;
    Setter set;
    std::string variable = {};  // read when the option is not given
};

// Used only for help texts; the bool specialization prints on or off, matching what on_off
// accepts.
template <class Int>
std::string text_of(Int number) {
    return std::to_string(number);
}
template <>
std::string text_of(bool on) {
    return on ? "on" : "off";
}

std::vector<Flag> server_flags(Settings& s) {
    // A default-constructed Settings supplies the help's default texts for rows that take them
    // from d, so the help shows the values a fresh Settings starts with. Rows whose default cannot
    // be a single value give fixed wording instead.
    const Settings d;
    return {
        {"listen", "ENDEREÇO", "endereço IP em que o servidor escuta", d.listen_address,
         text(s.listen_address, "listen")},
        {"port", "N", "porta TCP; 0 escolhe uma livre, mostrada ao iniciar", text_of(d.port),
         number(s.port, "port", 0, 65535)},
        {"data-dir", "PASTA", "pasta do banco SQLite e da chave dos CPFs", d.data_dir, text(s.data_dir, "data-dir")},
        {"database", "URL", "banco PostgreSQL postgresql://usuário@servidor/banco, compartilhado pelas instâncias",
         "SQLite em --data-dir", database(s.database), kDatabaseVariable},
        {"database-connections", "N", "conexões ao PostgreSQL por instância", text_of(d.database_connections),
         number(s.database_connections, "database-connections", 1, 256)},
        {"public-url", "URL", "endereço público das páginas", "http://<listen>:<port>",
         url(s.public_url, "public-url")},
        {"trusted-proxies", "IPS", "proxies reversos cujo X-Forwarded-For vale, separados por vírgula",
         "nenhum (cabeçalho ignorado)", proxies(s.trusted_proxies)},
        {"asaas-url", "URL", "endereço da API do Asaas", d.asaas_url, url(s.asaas_url, "asaas-url")},
        {"webhook-path", "CAMINHO", "caminho que recebe os webhooks do Asaas", d.webhook_path,
         path(s.webhook_path, "webhook-path")},
        {"max-reais", "N", "maior valor de um voto, em reais", text_of(d.max_reais),
         number(s.max_reais, "max-reais", kMinReais, 1000000LL)},
        {"threads", "N", "threads que atendem as conexões", text_of(d.threads), number(s.threads, "threads", 1, 64)},
        {"gateway-threads", "N",
         "máximo de chamadas simultâneas ao Asaas (uma thread cada, abertas conforme a demanda)",
         text_of(d.gateway_threads), number(s.gateway_threads, "gateway-threads", 1, 4096)},
        {"pending-check-ms", "MS", "intervalo da consulta de cobranças pendentes", text_of(d.pending_check_ms),
         number(s.pending_check_ms, "pending-check-ms", 100LL, 86400000LL)},
        {"pending-check-batch", "N", "cobranças pendentes consultadas por vez", text_of(d.pending_check_batch),
         number(s.pending_check_batch, "pending-check-batch", 1, 10000)},
        {"auto-refund", "on|off", "devolve sozinho o pagamento que chega tarde", text_of(d.auto_refund),
         on_off(s.auto_refund, "auto-refund")},
        {"checkout-close-ms", "MS", "antes do fim da rodada, quando o pagamento deixa de ser aceito",
         text_of(d.checkout_close_ms), number(s.checkout_close_ms, "checkout-close-ms", 0LL, 3540000LL)},
        {"demo", "on|off", "também serve as páginas da edição desktop", text_of(d.demo), on_off(s.demo, "demo")},
        {"loop-exposure-ms", "MS", "exposição do resultado entre rodadas em sequência", text_of(d.loop_exposure_ms),
         number(s.loop_exposure_ms, "loop-exposure-ms", 0LL, 3600000LL)},
        {"token-ttl-ms", "MS", "validade da sessão do operador", text_of(d.token_ttl_ms),
         number(s.token_ttl_ms, "token-ttl-ms", 1000LL, 30LL * 86400000)},
        {"login-limit", "N", "tentativas de entrada por janela", text_of(d.login_limit),
         number(s.login_limit, "login-limit", 1, 1000)},
        {"login-window-ms", "MS", "janela das tentativas de entrada", text_of(d.login_window_ms),
         number(s.login_window_ms, "login-window-ms", 1000LL, 86400000LL)},
        {"replay-window", "N", "eventos guardados para quem reconecta", text_of(d.replay_window),
         number(s.replay_window, "replay-window", 0, 1000000)},
        {"heartbeat-ms", "MS", "intervalo do sinal de vida dos fluxos de eventos", text_of(d.heartbeat_ms),
         number(s.heartbeat_ms, "heartbeat-ms", 100LL, 3600000LL)},
        {"stream-backlog-bytes", "BYTES", "atraso máximo de um fluxo de eventos", text_of(d.stream_backlog_bytes),
         number(s.stream_backlog_bytes, "stream-backlog-bytes", 65536LL, 1LL << 30)},
        {"stream-stall-ms", "MS", "tempo que um fluxo parado é mantido", text_of(d.stream_stall_ms),
         number(s.stream_stall_ms, "stream-stall-ms", 100LL, 3600000LL)},
        {"body-limit", "BYTES", "maior corpo de requisição", text_of(d.body_limit),
         number(s.body_limit, "body-limit", 1024LL, 10LL * 1024 * 1024)},
        {"read-timeout-ms", "MS", "prazo para ler uma requisição", text_of(d.read_timeout_ms),
         number(s.read_timeout_ms, "read-timeout-ms", 100LL, 600000LL)},
        {"access-log", "on|off", "registro de acesso na saída de erros", text_of(d.access_log),
         on_off(s.access_log, "access-log")},
        {"full-sync", "on|off", "cada gravação chega ao disco antes da resposta", text_of(d.full_sync),
         on_off(s.full_sync, "full-sync")},
    };
}

const command_line::Wording kWording{": falta o valor", "argumento inesperado: "};

// The last value given to each option goes through its check, in the table's order; an option
// not given takes its environment variable, if any.
Status apply_flags(CLI::App& app, std::vector<Flag>& flags, const std::vector<std::string>& given,
                   const EnvLookup& env) {
    for (size_t i = 0; i < flags.size(); ++i) {
        const std::string option = "--" + flags[i].name;
        // A count of zero means the option never appeared in args, so given[i] is still empty. The
        // row's variable, if it has one and env is set, is consulted instead, which means a flag
        // on the command line always wins over the variable.
        bool from_variable = app.get_option(option)->count() == 0;
        std::optional<std::string> value = given[i];
        if (from_variable) value = flags[i].variable.empty() || !env ? std::nullopt : env(flags[i].variable.c_str());
        // When neither source supplies a value, no check runs and the field keeps its initial
        // value.
        if (!value) continue;
        auto status = flags[i].set(*value);
        if (status) continue;
        // A bad value from the environment is reported under the variable's name, replacing only
        // the leading option text. "--database: esperado ..." becomes "VOXA_DATABASE: esperado
        // ...".
        if (from_variable && status.error().starts_with(option)) {
            return fail(flags[i].variable + status.error().substr(option.size()));
        }
        // The first failure stops the loop; rows after it are not applied.
        return status;
    }
    return Done{};
}

// Reads the command line into `flags`' targets.
command_line::Reading<Done> read_flags(CLI::App& app, std::vector<Flag>& flags, const std::vector<std::string>& args,
                                       const EnvLookup& env) {
    command_line::prepare(app);
    // One string per row, in the table's order, so index i ties together the CLI11 option, its raw
    // value and its Flag. add_option binds to given[i] by reference, so the vector is sized once
    // and never grows while app uses it.
    std::vector<std::string> given(flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        auto* option =
            app.add_option("--" + flags[i].name, given[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        command_line::shown(option, flags[i].value_name, flags[i].description, flags[i].default_text,
                            flags[i].variable);
    }
    // An Ending from command_line::read stops here, before any value is checked or stored.
    if (auto ending = command_line::read(app, args, kWording)) return *ending;
    auto status = apply_flags(app, flags, given, env);
    // A value refused by its check ends the command with exit code 2 and that check's message.
    if (!status) return command_line::Ending{2, status.error()};
    return Done{};
}

template <class T>
Result<T> as_result(command_line::Reading<T> reading) {
    // A Reading holds either the value or an Ending; only the Ending's text survives into the
    // error.
    if (auto* value = std::get_if<T>(&reading)) return std::move(*value);
    return fail(std::get<command_line::Ending>(reading).text);
}

}  // namespace

command_line::Reading<Settings> read_settings(const std::vector<std::string>& args, const EnvLookup& env) {
    Settings settings;
    auto flags = server_flags(settings);
    CLI::App app("Servidor de votos da edição web do Voxa Plena, com pagamentos Pix pelo Asaas.", "voxa-server");
    app.footer(
        "Variáveis de ambiente (segredos ficam fora da linha de comando, que qualquer usuário vê):\n"
        "  ASAAS_API_KEY        chave da API do Asaas (obrigatória)\n"
        "  ASAAS_WEBHOOK_TOKEN  token dos webhooks do Asaas, com pelo menos 16 caracteres (obrigatório)\n"
        "  " +
        std::string(kDatabaseVariable) + "        o mesmo que --database\n\n" +
        "Senha do operador: voxa-server admin-password --help");
    auto read = read_flags(app, flags, args, env);
    if (auto* ending = std::get_if<command_line::Ending>(&read)) return *ending;
    // The gateway key and webhook token are read only after the flags, so a bad flag is reported
    // before a missing secret. An absent variable reads as empty.
    settings.asaas_api_key = env("ASAAS_API_KEY").value_or("");
    settings.asaas_webhook_token = env("ASAAS_WEBHOOK_TOKEN").value_or("");
    if (settings.asaas_api_key.empty()) {
        return command_line::Ending{2, "defina a chave do Asaas na variável ASAAS_API_KEY"};
    }
    // The length is counted in bytes; an absent or empty token fails here as well.
    if (settings.asaas_webhook_token.size() < 16) {
        return command_line::Ending{2, "defina ASAAS_WEBHOOK_TOKEN com pelo menos 16 caracteres"};
    }
    return settings;
}

Result<Settings> parse_settings(const std::vector<std::string>& args, const EnvLookup& env) {
    return as_result(read_settings(args, env));
}

command_line::Reading<AdminPasswordArgs> read_admin_password_args(const std::vector<std::string>& args,
                                                                  const EnvLookup& env) {
    AdminPasswordArgs parsed;
    const AdminPasswordArgs d;
    // The email row has an empty default and no variable, so without --email the field stays
    // empty.
    std::vector<Flag> flags{
        {"email", "E-MAIL", "e-mail do operador (obrigatório)", "", text(parsed.email, "email")},
        {"data-dir", "PASTA", "pasta do banco SQLite", d.data_dir, text(parsed.data_dir, "data-dir")},
        {"database", "URL", "banco PostgreSQL postgresql://usuário@servidor/banco", "SQLite em --data-dir",
         database(parsed.database), kDatabaseVariable},
    };
    CLI::App app("Grava a senha do operador, lida da entrada padrão (pelo menos 12 caracteres).",
                 "voxa-server admin-password");
    auto read = read_flags(app, flags, args, env);
    if (auto* ending = std::get_if<command_line::Ending>(&read)) return *ending;
    // Only an "@" and printable characters are required. An absent --email leaves the field empty
    // and fails here, quoting the empty value.
    if (parsed.email.find('@') == std::string::npos || !printable_length(parsed.email)) {
        return command_line::Ending{2, "--email: esperado um e-mail; recebido \"" + parsed.email + "\""};
    }
    return parsed;
}

Result<AdminPasswordArgs> parse_admin_password_args(const std::vector<std::string>& args, const EnvLookup& env) {
    return as_result(read_admin_password_args(args, env));
}

std::string effective_public_url(const Settings& settings, int bound_port) {
    if (!settings.public_url.empty()) return settings.public_url;
    return "http://" + settings.listen_address + ":" + std::to_string(bound_port);
}

}  // namespace voxa_plena::server
