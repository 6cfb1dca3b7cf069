#include "postgres_feed.hpp"

#include <chrono>

#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr int kBatch = 1000;

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Wake final : public pqxx::notification_receiver {
public:
    using pqxx::notification_receiver::notification_receiver;
    void operator()(const std::string&, int) override {}
};

// Runs `session` (one connection's life) again and again until stopping, a short pause between.
void reconnecting(const std::atomic<bool>& stopping, const std::function<void()>& session,
                  const std::function<void(const std::exception&)>& failed) {
    while (!stopping) {
        try {
            session();
        } catch (const std::exception& failure) {
            failed(failure);
        }
        for (int i = 0; i < 10 && !stopping; ++i) std::this_thread::sleep_for(kRetry / 10);
    }
}

}  // namespace

EventFeed::EventFeed(std::string connection, Hub& hub, LogLine log, long long after_id)
    : connection_(std::move(connection)), hub_(hub), log_(std::move(log)), last_id_(after_id), thread_([this] {
          run();
      }) {}

EventFeed::~EventFeed() {
    stopping_ = true;
    thread_.join();
}

// A lost connection is the database going away, said once until it is back; it is retried quietly.
void EventFeed::run() {
    reconnecting(
        stopping_, [this] { follow(); },
        [this](const std::exception& failure) {
            std::string what = std::string("feed de eventos: ") + failure.what();
            if (dynamic_cast<const pqxx::broken_connection*>(&failure)) return note_database_down(what);
            log_(what);
        });
}

// LISTEN first, then read: an event committed in between is either read now or notified.
void EventFeed::follow() {
    pqxx::connection connection(connection_);
    note_database_up();
    Wake wake(connection, postgres::kEventChannel);
    connection.get_notifs();
    catch_up(connection);
    // Reading now and then also notices a connection that died without a word.
    for (int idle = 0; !stopping_;) {
        bool woken = connection.await_notification(0, 200000) > 0;
        if (woken || ++idle % 10 == 0) catch_up(connection);
    }
}

void EventFeed::catch_up(pqxx::connection& connection) {
    for (;;) {
        Change change;
        pqxx::nontransaction tx(connection);
        auto rows = tx.exec_params("SELECT id, data FROM events WHERE id > $1 ORDER BY id LIMIT $2", last_id_, kBatch);
        for (const auto& row : rows)
            change.events.push_back(StoredEvent{row[0].as<long long>(), row[1].as<std::string>()});
        if (change.events.empty()) return;
        last_id_ = change.events.back().id;
        hub_.publish(change);
        if (rows.size() < static_cast<size_t>(kBatch)) return;
    }
}

Leadership::Leadership(std::string connection, LogLine log)
    : connection_(std::move(connection)),
      log_(std::move(log)),
      term_(std::make_shared<postgres::LeaderTerm>(random_id("lider_"))),
      thread_([this] { run(); }) {}

Leadership::~Leadership() {
    stopping_ = true;
    thread_.join();
}

bool Leadership::held() const { return term_->epoch != 0 && steady_ms() < valid_until_; }

void Leadership::run() {
    reconnecting(
        stopping_, [this] { hold(); },
        [this](const std::exception& failure) {
            if (dynamic_cast<const pqxx::broken_connection*>(&failure)) note_database_down(failure.what());
            lose(std::string("liderança perdida: ") + failure.what());
        });
}

void Leadership::lose(const std::string& why) {
    if (term_->epoch.exchange(0) != 0) log_(why);
}

// Renews every second; on stopping, gives the lease up so another instance takes it at once.
void Leadership::hold() {
    pqxx::connection connection(connection_);
    while (!stopping_) {
        long long asked_at = steady_ms();
        long long epoch = renew(connection);
        if (epoch == 0) {
            lose("liderança perdida: outra instância assumiu");
        } else {
            // Counted from before the renewal was sent: the database's lease lasts at least this long.
            valid_until_ = asked_at + postgres::kLeaseMs - postgres::kLeaseRenewMs / 2;
            if (term_->epoch.exchange(epoch) != epoch) log_("esta instância é a líder das tarefas de tempo");
        }
        for (long long slept = 0; slept < postgres::kLeaseRenewMs && !stopping_; slept += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (term_->epoch != 0) release(connection);
}

// Takes the lease when it is free or lapsed, or extends our own; the term (epoch) grows with
// every new holder or lapse. 0 when another instance holds a live lease.
long long Leadership::renew(pqxx::connection& connection) {
    pqxx::nontransaction tx(connection);
    auto rows = tx.exec_params(
        "INSERT INTO leader_lease AS lease(id, holder, epoch, expires_at) "
        "VALUES(1, $1, 1, clock_timestamp() + $2 * interval '1 millisecond') "
        "ON CONFLICT (id) DO UPDATE SET "
        "epoch = CASE WHEN lease.holder = EXCLUDED.holder AND lease.expires_at > clock_timestamp() "
        "THEN lease.epoch ELSE lease.epoch + 1 END, holder = EXCLUDED.holder, expires_at = EXCLUDED.expires_at "
        "WHERE lease.holder = EXCLUDED.holder OR lease.expires_at <= clock_timestamp() "
        "RETURNING epoch",
        term_->holder, postgres::kLeaseMs);
    return rows.empty() ? 0 : rows[0][0].as<long long>();
}

void Leadership::release(pqxx::connection& connection) {
    term_->epoch = 0;
    pqxx::nontransaction(connection)
        .exec_params("UPDATE leader_lease SET expires_at = clock_timestamp() WHERE id = 1 AND holder = $1",
                     term_->holder);
}

}  // namespace voxa_plena::server
