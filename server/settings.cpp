#include "settings.hpp"

#include <charconv>
#include <map>

#include "client_address.hpp"
#include "postgres.hpp"
#include "text_checks.hpp"
#include "vote_price.hpp"

namespace voxa_plena::server {
namespace {

using Setter = std::function<Status(const std::string&)>;

Status bad(const std::string& flag, const std::string& expected, const std::string& value) {
    return fail("--" + flag + ": esperado " + expected + "; recebido \"" + value + "\"");
}

template <class Int>
Setter number(Int& target, const std::string& flag, Int low, Int high) {
    return [&target, flag, low, high](const std::string& value) -> Status {
        Int parsed{};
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
        if (value.empty()) return bad(flag, "texto não vazio", value);
        target = value;
        return Done{};
    };
}

// The value may carry a password: a refusal never repeats it.
Setter database(std::string& target) {
    return [&target](const std::string& value) -> Status {
        if (!postgres::is_connection_string(value)) {
            return fail("--database: esperado postgresql://usuário@servidor/banco");
        }
        target = value;
        return Done{};
    };
}

Setter proxies(std::vector<std::string>& target) {
    return [&target](const std::string& value) -> Status {
        auto parsed = parse_trusted_proxies(value);
        if (!parsed) return fail(parsed.error());
        target = std::move(parsed).value();
        return Done{};
    };
}

Setter on_off(bool& target, const std::string& flag) {
    return [&target, flag](const std::string& value) -> Status {
        if (value != "on" && value != "off") return bad(flag, "on ou off", value);
        target = value == "on";
        return Done{};
    };
}

std::map<std::string, Setter> server_flags(Settings& s) {
    return {
        {"listen", text(s.listen_address, "listen")},
        {"port", number(s.port, "port", 0, 65535)},
        {"data-dir", text(s.data_dir, "data-dir")},
        {"database", database(s.database)},
        {"database-connections", number(s.database_connections, "database-connections", 1, 256)},
        {"public-url", url(s.public_url, "public-url")},
        {"trusted-proxies", proxies(s.trusted_proxies)},
        {"asaas-url", url(s.asaas_url, "asaas-url")},
        {"webhook-path", path(s.webhook_path, "webhook-path")},
        {"max-reais", number(s.max_reais, "max-reais", kMinReais, 1000000LL)},
        {"threads", number(s.threads, "threads", 1, 64)},
        {"gateway-threads", number(s.gateway_threads, "gateway-threads", 1, 64)},
        {"pending-check-ms", number(s.pending_check_ms, "pending-check-ms", 100LL, 86400000LL)},
        {"pending-check-batch", number(s.pending_check_batch, "pending-check-batch", 1, 10000)},
        {"auto-refund", on_off(s.auto_refund, "auto-refund")},
        {"checkout-close-ms", number(s.checkout_close_ms, "checkout-close-ms", 0LL, 3540000LL)},
        {"demo", on_off(s.demo, "demo")},
        {"loop-exposure-ms", number(s.loop_exposure_ms, "loop-exposure-ms", 0LL, 3600000LL)},
        {"token-ttl-ms", number(s.token_ttl_ms, "token-ttl-ms", 1000LL, 30LL * 86400000)},
        {"login-limit", number(s.login_limit, "login-limit", 1, 1000)},
        {"login-window-ms", number(s.login_window_ms, "login-window-ms", 1000LL, 86400000LL)},
        {"replay-window", number(s.replay_window, "replay-window", 0, 1000000)},
        {"heartbeat-ms", number(s.heartbeat_ms, "heartbeat-ms", 100LL, 3600000LL)},
        {"stream-backlog-bytes", number(s.stream_backlog_bytes, "stream-backlog-bytes", 65536LL, 1LL << 30)},
        {"stream-stall-ms", number(s.stream_stall_ms, "stream-stall-ms", 100LL, 3600000LL)},
        {"body-limit", number(s.body_limit, "body-limit", 1024LL, 10LL * 1024 * 1024)},
        {"read-timeout-ms", number(s.read_timeout_ms, "read-timeout-ms", 100LL, 600000LL)},
        {"access-log", on_off(s.access_log, "access-log")},
        {"full-sync", on_off(s.full_sync, "full-sync")},
    };
}

// Accepts "--name=value" and "--name value".
Status apply_flags(const std::vector<std::string>& args, std::map<std::string, Setter>& flags) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) return fail("argumento inesperado: " + arg);
        size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        auto it = flags.find(name);
        if (it == flags.end()) return fail("opção desconhecida: --" + name);
        if (eq == std::string::npos && i + 1 >= args.size()) return fail("--" + name + ": falta o valor");
        auto status = it->second(eq == std::string::npos ? args[++i] : arg.substr(eq + 1));
        if (!status) return status;
    }
    return Done{};
}

}  // namespace

Result<Settings> parse_settings(const std::vector<std::string>& args, const EnvLookup& env) {
    Settings settings;
    auto flags = server_flags(settings);
    auto status = apply_flags(args, flags);
    if (!status) return Error{status.error()};
    settings.asaas_api_key = env("ASAAS_API_KEY").value_or("");
    settings.asaas_webhook_token = env("ASAAS_WEBHOOK_TOKEN").value_or("");
    if (settings.asaas_api_key.empty()) return fail("defina a chave do Asaas na variável ASAAS_API_KEY");
    if (settings.asaas_webhook_token.size() < 16) {
        return fail("defina ASAAS_WEBHOOK_TOKEN com pelo menos 16 caracteres");
    }
    return settings;
}

Result<AdminPasswordArgs> parse_admin_password_args(const std::vector<std::string>& args) {
    AdminPasswordArgs parsed;
    std::map<std::string, Setter> flags{{"email", text(parsed.email, "email")},
                                        {"data-dir", text(parsed.data_dir, "data-dir")},
                                        {"database", database(parsed.database)}};
    auto status = apply_flags(args, flags);
    if (!status) return Error{status.error()};
    if (parsed.email.find('@') == std::string::npos || !printable_length(parsed.email)) {
        return fail("--email: esperado um e-mail; recebido \"" + parsed.email + "\"");
    }
    return parsed;
}

std::string effective_public_url(const Settings& settings, int bound_port) {
    if (!settings.public_url.empty()) return settings.public_url;
    return "http://" + settings.listen_address + ":" + std::to_string(bound_port);
}

}  // namespace voxa_plena::server
