/*
 * Reads the simulator's command line in two steps. `collect` registers every `kFlags` entry with
 * CLI11 and gathers each option given into a JSON object under the entry's key; numbers must be
 * non-negative integers and switches become true. `read_options` then takes port, apiKey,
 * webhookUrl and webhookToken out of that object into `Options`, falling back to the environment
 * values for the key and the token. It hands whatever keys remain to `apply_behaviour_json` and
 * finally runs `check`. Each refusal is an `Ending` with exit code 2.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "http.hpp"

namespace voxa_plena::sim {
namespace {

using nlohmann::json;

// `number` is parsed by `value_of`, `flag` becomes true when present, and `text` is kept as typed.
enum class Kind { number, flag, text };

struct Flag {
    std::string_view name;
    std::string_view key;  // in the behaviour's JSON, or a field of Options
    Kind kind;
    std::string_view value_name;
    std::string_view description;
    std::string_view default_text;
    std::string_view variable = {};  // read by the caller, shown in the help
};

// This one table drives both the option registration and the help. A key must match what
// `read_options` takes out or what `apply_behaviour_json` reads. The default text only appears in
// the help; an option not given is simply absent from the JSON.
constexpr Flag kFlags[] = {
    {"--port", "port", Kind::number, "N", "porta em 127.0.0.1; 0 escolhe uma livre, mostrada ao iniciar", "0"},
    {"--api-key", "apiKey", Kind::text, "CHAVE", "chave de API que as chamadas devem trazer (obrigatória)", "",
     "VOXA_PIX_SIM_API_KEY"},
    {"--webhook-url", "webhookUrl", Kind::text, "URL", "para onde vão os webhooks (https, ou http em 127.0.0.1)",
     "sem webhooks"},
    {"--webhook-token", "webhookToken", Kind::text, "TOKEN", "token enviado em cada webhook", "",
     "VOXA_PIX_SIM_WEBHOOK_TOKEN"},
    {"--auto-pay-ms", "autoPayMs", Kind::number, "MS", "paga sozinho cada cobrança depois desse tempo", "nunca"},
    {"--webhook-events", "webhookEvents", Kind::text, "both|received", "eventos enviados por pagamento", "both"},
    {"--duplicate-webhooks", "duplicateWebhooks", Kind::flag, "", "envia cada webhook duas vezes", ""},
    {"--reorder-webhooks", "reorderWebhooks", Kind::flag, "", "envia os webhooks de um pagamento fora de ordem", ""},
    {"--drop-webhooks", "dropWebhooks", Kind::flag, "", "não envia webhook algum", ""},
    {"--webhook-delay-ms", "webhookDelayMs", Kind::number, "MS", "atraso antes de cada webhook", "0"},
    {"--fail-charges", "failCharges", Kind::number, "N", "recusa as próximas N cobranças", "0"},
    {"--fail-charges-after-create", "failChargesAfterCreate", Kind::number, "N",
     "cria as próximas N cobranças e responde com erro", "0"},
    {"--latency-ms", "latencyMs", Kind::number, "MS", "atraso de cada resposta da API /v3, como um gateway distante",
     "0"},
};

// A number must use up the whole text and must not be negative: "12" gives 12, while "12ms", "-1"
// and "" are refused. A value too large for long long makes `from_chars` report an error, so it is
// refused too.
Result<json> value_of(const Flag& flag, std::string_view text) {
    if (flag.kind == Kind::text) return json(std::string(text));
    long long number = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0) {
        return fail(std::string(flag.name) + " espera um inteiro não negativo; recebido \"" + std::string(text) + "\"");
    }
    return json(number);
}

const command_line::Wording kWording{" sem valor", "opção desconhecida: "};

// Every option given, under its key; the last value of an option repeated wins.
command_line::Reading<json> collect(const std::vector<std::string>& args) {
    CLI::App app("Simulador local da parte da API Pix do Asaas que o voxa-server usa.", "voxa-pix-sim");
    command_line::prepare(app);
    // CLI11 writes each option's value into the slot of the same index.
    std::vector<std::string> given(std::size(kFlags));
    std::vector<bool> switched(std::size(kFlags));
    std::vector<CLI::Option*> options;
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        const Flag& flag = kFlags[i];
        CLI::Option* option = flag.kind == Kind::flag ? app.add_flag(std::string(flag.name))
                                                      : app.add_option(std::string(flag.name), given[i])
                                                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        command_line::shown(option, std::string(flag.value_name), std::string(flag.description),
                            std::string(flag.default_text), std::string(flag.variable));
        options.push_back(option);
    }
    // An ending from `command_line::read` is passed up unchanged.
    if (auto ending = command_line::read(app, args, kWording)) return *ending;
    json values = json::object();
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        // An option not given leaves its key out, so the defaults further on apply.
        if (options[i]->count() == 0) continue;
        if (kFlags[i].kind == Kind::flag) {
            values[std::string(kFlags[i].key)] = true;
            continue;
        }
        auto value = value_of(kFlags[i], given[i]);
        if (!value) return command_line::Ending{2, value.error()};
        values[std::string(kFlags[i].key)] = value.value();
    }
    return values;
}

// A value in the JSON beats the fallback, which is how a flag wins over the environment; a null
// fallback gives an empty string. The key is erased so `apply_behaviour_json` never sees it.
std::string taken(json& values, const char* key, const char* fallback) {
    std::string text = values.contains(key) ? values[key].get<std::string>() : (fallback ? fallback : "");
    values.erase(key);
    return text;
}

// The API key is required. A webhook URL is optional, but once given it must pass
// `is_safe_base_url` and needs a token.
Status check(const Options& options) {
    if (options.api_key.empty()) return fail("informe a chave de API do simulador (--api-key ou VOXA_PIX_SIM_API_KEY)");
    if (options.webhook_url.empty()) return Done{};
    if (!gateway::is_safe_base_url(options.webhook_url)) {
        return fail("--webhook-url deve ser https, ou http em 127.0.0.1, sem usuário nem senha");
    }
    if (options.webhook_token.empty())
        return fail("--webhook-url pede --webhook-token (ou VOXA_PIX_SIM_WEBHOOK_TOKEN)");
    return Done{};
}

}  // namespace

command_line::Reading<Options> read_options(const std::vector<std::string>& args, const char* env_api_key,
                                            const char* env_webhook_token) {
    auto values = collect(args);
    if (auto* ending = std::get_if<command_line::Ending>(&values)) return *ending;
    json& rest = std::get<json>(values);
    auto refused = [](const std::string& reason) { return command_line::Ending{2, reason}; };
    Options options;
    // `value_of` has already ruled out negatives, so only the upper bound is left to check: 70000
    // is refused, while 0 asks the system for a free port.
    long long port = rest.value("port", 0LL);
    if (port > 65535) return refused("--port espera de 0 a 65535; recebido " + std::to_string(port));
    options.port = static_cast<unsigned short>(port);
    // Erased so that only behaviour keys reach `apply_behaviour_json`.
    rest.erase("port");
    options.api_key = taken(rest, "apiKey", env_api_key);
    options.webhook_url = taken(rest, "webhookUrl", nullptr);
    options.webhook_token = taken(rest, "webhookToken", env_webhook_token);
    if (auto applied = apply_behaviour_json(options.behaviour, rest); !applied) return refused(applied.error());
    if (auto checked = check(options); !checked) return refused(checked.error());
    return options;
}

// Help, version and refusals all become an error holding the ending's text, whatever its exit
// code.
Result<Options> parse_options(const std::vector<std::string>& args, const char* env_api_key,
                              const char* env_webhook_token) {
    auto read = read_options(args, env_api_key, env_webhook_token);
    if (auto* ending = std::get_if<command_line::Ending>(&read)) return fail(ending->text);
    return std::get<Options>(std::move(read));
}

}  // namespace voxa_plena::sim
