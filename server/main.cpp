// voxa-server: the vote server of the web edition, and its operator-password command.
#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "admin_service.hpp"
#include "gateway/worker_pool.hpp"
#include "http_server.hpp"
#include "outage.hpp"
#include "postgres_feed.hpp"
#include "postgres_store.hpp"
#include "secrets.hpp"
#include "settings.hpp"
#include "sqlite_store.hpp"

using namespace voxa_plena;
using namespace voxa_plena::server;

namespace {

constexpr const char* kDatabaseFile = "voxa.db";
constexpr const char* kCpfKeyFile = "cpf.key";

int refuse(const std::string& message) {
    std::fprintf(stderr, "voxa-server: %s\n", message.c_str());
    return 2;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The key of the CPF hashes: made once per data folder, readable by the server's user only.
std::string cpf_key(const std::filesystem::path& folder) {
    auto path = folder / kCpfKeyFile;
    std::ifstream in(path);
    std::string key;
    if (in && std::getline(in, key) && key.size() >= 32) return key;
    key = random_token();
    ::umask(077);
    std::ofstream(path) << key << '\n';
    return key;
}

std::filesystem::path prepare_folder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return std::filesystem::path(folder);
}

// Help and version go to standard output; a refusal to standard error.
int ended(const command_line::Ending& ending) {
    if (ending.exit_code != 0) return refuse(ending.text);
    std::fputs(ending.text.c_str(), stdout);
    return 0;
}

int set_admin_password(const std::vector<std::string>& args) {
    auto read = read_admin_password_args(args, env);
    if (auto* ending = std::get_if<command_line::Ending>(&read)) return ended(*ending);
    Result<AdminPasswordArgs> parsed = std::get<AdminPasswordArgs>(std::move(read));
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.size() < 12) return refuse("senha curta demais: use pelo menos 12 caracteres");
    auto hash = hash_password(password);
    if (!hash) return refuse(hash.error());
    if (!parsed.value().database.empty()) {
        PostgresStore(postgres::with_time_limits(parsed.value().database), {})
            .set_admin_password(parsed.value().email, hash.value());
    } else {
        auto folder = prepare_folder(parsed.value().data_dir);
        SqliteStore(folder / kDatabaseFile, {}).set_admin_password(parsed.value().email, hash.value());
    }
    std::printf("senha do operador gravada para %s\n", parsed.value().email.c_str());
    return 0;
}

void log_line(const std::string& line) { std::fprintf(stderr, "voxa-server: %s\n", line.c_str()); }

// With PostgreSQL, changes reach this instance's streams only through the event feed, in the
// order they were committed by every instance, and the leader alone runs time-driven work.
struct Backend {
    std::unique_ptr<Store> store;
    Hub unheard;  // where the verbs' own changes go when the feed delivers them instead
    std::unique_ptr<EventFeed> feed;
    std::unique_ptr<Leadership> leadership;

    bool leading() const { return !leadership || leadership->held(); }
    Hub& publish_to(Hub& streams) { return feed ? unheard : streams; }
};

// Streams open from memory, which starts from the store and then follows every change the hub publishes.
void open_backend(Backend& backend, const Settings& settings, const std::filesystem::path& folder, Hub& hub,
                  StreamOpenings& openings) {
    auto window = static_cast<size_t>(settings.replay_window);
    if (settings.database.empty()) {
        backend.store = std::make_unique<SqliteStore>(folder / kDatabaseFile,
                                                      SqliteOptions{settings.replay_window, settings.full_sync});
    } else {
        auto shared = std::make_unique<PostgresStore>(
            settings.database,
            PostgresOptions{settings.replay_window, static_cast<size_t>(settings.database_connections)});
        backend.leadership = std::make_unique<Leadership>(settings.database, log_line);
        shared->fence_with(backend.leadership->term());
        backend.store = std::move(shared);
    }
    openings.reset(stored_opening(*backend.store, now_ms(), window));
    hub.follow_with([&openings](const Change& change) { openings.follow(change); });
    if (settings.database.empty()) return;
    backend.feed =
        std::make_unique<EventFeed>(settings.database, hub, log_line, openings.opening(std::nullopt).round_event.id);
}

std::string backend_cpf_key(const Settings& settings, const std::filesystem::path& folder) {
    if (settings.database.empty()) return cpf_key(folder);
    return postgres::shared_secret(settings.database, "cpf-key", random_token());
}

// A job on a pool that must not take the worker thread, and the process, with it when it throws.
void post_to(boost::asio::thread_pool& pool, std::function<void()> job) { boost::asio::post(pool, std::move(job)); }
void post_to(gateway::WorkerPool& pool, std::function<void()> job) { pool.post(std::move(job)); }

template <class Pool>
Background on_pool(Pool& pool) {
    return [&pool](std::function<void()> job) {
        post_to(pool, [job = std::move(job)] {
            try {
                job();
            } catch (const std::exception& failure) {
                log_unanswered(failure);
            }
        });
    };
}

// Timed store work leaves the network threads too; a tick that finds the last run still queued
// or running skips, so a slow database never piles the same job up.
std::function<void()> off_network(const Background& store_work, std::function<void()> job) {
    auto busy = std::make_shared<std::atomic<bool>>(false);
    return [store_work, busy, job = std::move(job)] {
        if (busy->exchange(true)) return;
        store_work([busy, job] {
            struct Clear {
                std::atomic<bool>& flag;
                explicit Clear(std::atomic<bool>& f) : flag(f) {}
                Clear(const Clear&) = delete;
                Clear& operator=(const Clear&) = delete;
                Clear(Clear&&) = delete;
                Clear& operator=(Clear&&) = delete;
                ~Clear() { flag = false; }
            } clear{*busy};
            job();
        });
    };
}

void schedule(HttpServer& server, const Settings& settings, Backend& backend, VoteService& votes, Hub& hub,
              const Background& store_work) {
    auto when_leading = [&backend, &store_work](std::function<void()> job) {
        return off_network(store_work, [&backend, job = std::move(job)] {
            if (backend.leading()) job();
        });
    };
    server.every(200, when_leading([&votes] { votes.advance_clock(); }));
    server.every(settings.heartbeat_ms, [&hub] { hub.heartbeat(); });
    server.every(settings.pending_check_ms, when_leading([&votes] { votes.check_pending(); }));
    server.every(settings.pending_check_ms, when_leading([&votes] { votes.refund_late(); }));
    server.every(60000, when_leading([&backend, &votes] { backend.store->prune(votes.now()); }));
}

int serve(Settings settings) {
    if (!settings.database.empty()) {
        std::printf("voxa-server usando %s\n", postgres::redact(settings.database).c_str());
        settings.database = postgres::with_time_limits(settings.database);
    }
    // With PostgreSQL nothing is kept in the data folder.
    auto folder = settings.database.empty() ? prepare_folder(settings.data_dir) : std::filesystem::path();
    Hub hub;
    StreamOpenings openings(now_ms, static_cast<size_t>(settings.replay_window));
    Backend backend;
    open_backend(backend, settings, folder, hub, openings);
    Store& store = *backend.store;
    auto gateway = gateway::make_asaas_client({settings.asaas_url, settings.asaas_api_key});
    // Gateway calls take seconds at worst; store calls have their own threads, so a slow gateway
    // never holds up a status read, and no store call runs on the network threads. Each gateway
    // call blocks its thread, so the pool grows with the checkouts in flight.
    gateway::WorkerPool workers(static_cast<size_t>(settings.gateway_threads));
    Background background = on_pool(workers);
    boost::asio::thread_pool store_workers(static_cast<size_t>(settings.database_connections));
    Background store_work = on_pool(store_workers);
    // Changes other instances commit reach this one through the feed: they too make cached views stale.
    Publisher publisher(backend.publish_to(hub), backend.feed ? &hub : nullptr);
    GroupCommit confirmations(store, publisher, now_ms);
    VoteService votes(store, publisher, confirmations, *gateway, background, now_ms,
                      VoteOptions{settings.max_reais, backend_cpf_key(settings, folder), settings.loop_exposure_ms,
                                  static_cast<size_t>(settings.pending_check_batch), settings.auto_refund,
                                  settings.checkout_close_ms});
    AdminService admin(store, publisher, votes, background,
                       AdminOptions{settings.token_ttl_ms, settings.login_limit, settings.login_window_ms});
    AccessLog log(settings.access_log);
    HttpServer server(
        openings, hub, log,
        ServerLimits{settings.body_limit, settings.read_timeout_ms,
                     StreamBacklog{static_cast<size_t>(settings.stream_backlog_bytes), settings.stream_stall_ms},
                     settings.trusted_proxies},
        settings.threads);
    auto port = server.listen(settings.listen_address, settings.port);
    if (!port) return refuse(port.error());
    StaticContent content(web_content(), effective_public_url(settings, port.value()), settings.demo);
    Router router(votes, admin, content, WebhookRoute{settings.webhook_path, settings.asaas_webhook_token}, store_work);
    schedule(server, settings, backend, votes, hub, store_work);
    std::printf("voxa-server ouvindo em http://%s:%d\n", settings.listen_address.c_str(), port.value());
    std::fflush(stdout);
    server.run(router);
    log.flush();
    store_workers.join();
    workers.join();
    confirmations.stop();
    store.flush();
    std::printf("voxa-server parado\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!init_secrets()) return refuse("libsodium não iniciou");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "admin-password") return set_admin_password({args.begin() + 1, args.end()});
    auto settings = read_settings(args, env);
    if (auto* ending = std::get_if<command_line::Ending>(&settings)) return ended(*ending);
    try {
        return serve(std::get<Settings>(std::move(settings)));
    } catch (const std::exception& failure) {
        return refuse(failure.what());
    }
}
