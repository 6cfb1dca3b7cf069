#include "options.hpp"

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "http.hpp"

namespace voxa_plena::sim {
namespace {

using nlohmann::json;

enum class Kind { number, flag, text };

struct Flag {
    std::string_view name;
    std::string_view key;  // in the behaviour's JSON, or a field of Options
    Kind kind;
};

constexpr Flag kFlags[] = {
    {"--port", "port", Kind::number},
    {"--api-key", "apiKey", Kind::text},
    {"--webhook-url", "webhookUrl", Kind::text},
    {"--webhook-token", "webhookToken", Kind::text},
    {"--auto-pay-ms", "autoPayMs", Kind::number},
    {"--webhook-events", "webhookEvents", Kind::text},
    {"--duplicate-webhooks", "duplicateWebhooks", Kind::flag},
    {"--reorder-webhooks", "reorderWebhooks", Kind::flag},
    {"--drop-webhooks", "dropWebhooks", Kind::flag},
    {"--webhook-delay-ms", "webhookDelayMs", Kind::number},
    {"--fail-charges", "failCharges", Kind::number},
    {"--fail-charges-after-create", "failChargesAfterCreate", Kind::number},
};

const Flag* find_flag(std::string_view name) {
    for (const auto& flag : kFlags) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

Result<json> value_of(const Flag& flag, std::string_view text) {
    if (flag.kind == Kind::text) return json(std::string(text));
    long long number = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0) {
        return fail(std::string(flag.name) + " espera um inteiro não negativo; recebido \"" + std::string(text) + "\"");
    }
    return json(number);
}

// Every flag as "--name value" or "--name=value"; switches take no value.
Result<json> collect(const std::vector<std::string>& args) {
    json values = json::object();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        size_t equals = arg.find('=');
        const Flag* flag = find_flag(arg.substr(0, equals));
        if (flag == nullptr) return fail("opção desconhecida: " + std::string(arg.substr(0, equals)));
        if (flag->kind == Kind::flag) {
            values[std::string(flag->key)] = true;
            continue;
        }
        if (equals == std::string_view::npos && i + 1 >= args.size())
            return fail(std::string(flag->name) + " sem valor");
        auto value =
            value_of(*flag, equals == std::string_view::npos ? std::string_view(args[++i]) : arg.substr(equals + 1));
        if (!value) return fail(value.error());
        values[std::string(flag->key)] = value.value();
    }
    return values;
}

std::string taken(json& values, const char* key, const char* fallback) {
    std::string text = values.contains(key) ? values[key].get<std::string>() : (fallback ? fallback : "");
    values.erase(key);
    return text;
}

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

const char* const kUsage =
    "uso: voxa-pix-sim [--port N] --api-key CHAVE [--webhook-url URL --webhook-token TOKEN]\n"
    "                  [--auto-pay-ms N] [--webhook-events both|received] [--duplicate-webhooks]\n"
    "                  [--reorder-webhooks] [--drop-webhooks] [--webhook-delay-ms N]\n"
    "                  [--fail-charges N] [--fail-charges-after-create N]\n";

Result<Options> parse_options(const std::vector<std::string>& args, const char* env_api_key,
                              const char* env_webhook_token) {
    auto values = collect(args);
    if (!values) return fail(values.error());
    json& rest = values.value();
    Options options;
    long long port = rest.value("port", 0LL);
    if (port > 65535) return fail("--port espera de 0 a 65535; recebido " + std::to_string(port));
    options.port = static_cast<unsigned short>(port);
    rest.erase("port");
    options.api_key = taken(rest, "apiKey", env_api_key);
    options.webhook_url = taken(rest, "webhookUrl", nullptr);
    options.webhook_token = taken(rest, "webhookToken", env_webhook_token);
    if (auto applied = apply_behaviour_json(options.behaviour, rest); !applied) return fail(applied.error());
    if (auto checked = check(options); !checked) return fail(checked.error());
    return options;
}

}  // namespace voxa_plena::sim
