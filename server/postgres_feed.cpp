#include "postgres_feed.hpp"

#include <chrono>

namespace voxa_plena::server {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr long kLeaderCheckUs = 500000;
constexpr int kBatch = 1000;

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

void EventFeed::run() {
    reconnecting(
        stopping_, [this] { follow(); },
        [this](const std::exception& failure) { log_(std::string("feed de eventos: ") + failure.what()); });
}

// LISTEN first, then read: an event committed in between is either read now or notified.
void EventFeed::follow() {
    pqxx::connection connection(connection_);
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
    : connection_(std::move(connection)), log_(std::move(log)), thread_([this] { run(); }) {}

Leadership::~Leadership() {
    stopping_ = true;
    thread_.join();
}

void Leadership::run() {
    reconnecting(
        stopping_, [this] { hold(); },
        [this](const std::exception& failure) {
            if (held_) log_(std::string("liderança perdida: ") + failure.what());
            held_ = false;
        });
}

// Tries the lock until it is granted, then keeps checking that the session is alive.
void Leadership::hold() {
    pqxx::connection connection(connection_);
    while (!stopping_) {
        if (!held_) {
            pqxx::nontransaction tx(connection);
            held_ = tx.exec_params("SELECT pg_try_advisory_lock($1)", postgres::kLeaderLock)[0][0].as<bool>();
            if (held_) log_("esta instância é a líder das tarefas de tempo");
        } else {
            pqxx::nontransaction(connection).exec("SELECT 1");
        }
        connection.await_notification(0, kLeaderCheckUs);
    }
}

}  // namespace voxa_plena::server
