#pragma once
// The server's settings: command-line flags, secrets from the environment only
// (a flag would show them to every user through the process list).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "gateway/result.hpp"

namespace voxa_plena::server {

struct Settings {
    std::string listen_address = "127.0.0.1";
    int port = 8080;  // 0 picks a free port, printed at start
    std::string data_dir = "data";
    std::string database;  // empty: SQLite under data_dir; or postgresql://... shared by every instance (VOXA_DATABASE)
    int database_connections = 4;
    std::string public_url;  // empty: http://<listen>:<port>
    // Reverse proxies whose X-Forwarded-For names the client; empty: the header is ignored.
    std::vector<std::string> trusted_proxies;
    std::string asaas_url = "https://sandbox.asaas.com/api/v3";
    std::string asaas_api_key;        // ASAAS_API_KEY
    std::string asaas_webhook_token;  // ASAAS_WEBHOOK_TOKEN
    std::string webhook_path = "/webhooks/asaas";
    long long max_reais = 1000;
    int threads = 2;
    // A checkout holds a thread through three gateway answers: this many can be in flight at once.
    int gateway_threads = 512;
    long long pending_check_ms = 30000;
    int pending_check_batch = 200;
    long long checkout_close_ms = 20000;
    bool auto_refund = true;  // off: the operator gives each late payment back from the admin page
    bool demo = false;        // also serve the desktop edition's pages
    long long loop_exposure_ms = 20000;
    long long token_ttl_ms = 12LL * 3600 * 1000;
    int login_limit = 5;
    long long login_window_ms = 5 * 60000;
    int replay_window = 1000;
    long long heartbeat_ms = 15000;
    long long stream_backlog_bytes = 8LL * 1024 * 1024;
    long long stream_stall_ms = 30000;
    long long body_limit = 16 * 1024;
    long long read_timeout_ms = 10000;
    bool access_log = true;
    bool full_sync = true;  // see SqliteOptions
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The command line and the environment: settings to serve with, or the help, the version or a
// refusal to print.
command_line::Reading<Settings> read_settings(const std::vector<std::string>& args, const EnvLookup& env);
// The same where only settings will do: anything else is an error carrying its text.
Result<Settings> parse_settings(const std::vector<std::string>& args, const EnvLookup& env);

// The settings of `voxa-server admin-password`.
struct AdminPasswordArgs {
    std::string email;
    std::string data_dir = "data";
    std::string database;
};
command_line::Reading<AdminPasswordArgs> read_admin_password_args(const std::vector<std::string>& args,
                                                                  const EnvLookup& env);
Result<AdminPasswordArgs> parse_admin_password_args(const std::vector<std::string>& args, const EnvLookup& env = {});

// The public address as the pages get it: no trailing slash.
std::string effective_public_url(const Settings& settings, int bound_port);

}  // namespace voxa_plena::server
