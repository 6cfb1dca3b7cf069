// Streams, operator sign-in and housekeeping in the PostgreSQL store. Tokens and sign-in
// attempts live in the database, so every instance accepts a token another one issued.
#include <algorithm>

#include "events.hpp"
#include "postgres_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
// The round and the newest id are read in one snapshot; the round event carries the score
// without the replayed votes, so a client that applies both ends with the server's score.
StreamStart PostgresStore::stream_start(std::optional<long long> last_event_id, long long now) {
    if (!last_event_id) return single([&](Tx& tx) { return fresh_start(tx, now); });
    return pool_.with([&](pqxx::connection& connection) {
        pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only> tx(connection);
        RoundView current = view(tx, now);
        StreamStart start{StoredEvent{tx.exec("SELECT COALESCE(MAX(id), 0) FROM events")[0][0].as<long long>(), {}},
                          {}};
        if (last_event_id && current.live()) {
            auto rows = tx.exec_params(
                "SELECT id, data, voxa, votes FROM events WHERE kind = 'vote' AND round_id = $1 AND id > $2 "
                "ORDER BY id LIMIT $3",
                current.round->id, *last_event_id, options_.replay_window);
            for (const auto& row : rows) {
                start.replay.push_back(StoredEvent{row[0].as<long long>(), row[1].as<std::string>()});
                subtract_votes(current.score, row[2].as<std::string>(), row[3].as<long long>());
            }
        }
        tx.commit();
        start.round_event.data = round_event_json(current);
        return start;
    });
}

// A new password ends every session of the account, on every instance.
void PostgresStore::set_admin_password(const std::string& email, const std::string& password_hash) {
    atomic([&](Tx& tx) {
        tx.exec_params(
            "INSERT INTO admins(email, password_hash) VALUES($1, $2) "
            "ON CONFLICT (email) DO UPDATE SET password_hash = EXCLUDED.password_hash",
            email, password_hash);
        return tx.exec_params("DELETE FROM tokens WHERE email = $1", email);
    });
}

std::optional<std::string> PostgresStore::admin_password_hash(const std::string& email) {
    return single([&](Tx& tx) -> std::optional<std::string> {
        auto rows = tx.exec_params("SELECT password_hash FROM admins WHERE email = $1", email);
        if (rows.empty()) return std::nullopt;
        return rows[0][0].as<std::string>();
    });
}

void PostgresStore::save_token(const std::string& token_hash, const std::string& email, long long expires_at) {
    single([&](Tx& tx) {
        return tx.exec_params("INSERT INTO tokens(token_hash, email, expires_at) VALUES($1, $2, $3)", token_hash, email,
                              expires_at);
    });
}

bool PostgresStore::token_valid(const std::string& token_hash, long long now) {
    return single([&](Tx& tx) {
        return !tx.exec_params("SELECT 1 FROM tokens WHERE token_hash = $1 AND expires_at > $2", token_hash, now)
                    .empty();
    });
}

void PostgresStore::revoke_token(const std::string& token_hash) {
    single([&](Tx& tx) { return tx.exec_params("DELETE FROM tokens WHERE token_hash = $1", token_hash); });
}

// The limit-th newest attempt in the window is the one whose leaving frees a place.
long long PostgresStore::login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) {
    return single([&](Tx& tx) -> long long {
        auto rows = tx.exec_params(
            "SELECT at FROM login_attempts WHERE address = $1 AND at > $2 ORDER BY at DESC LIMIT 1 OFFSET $3", address,
            now - window_ms, limit - 1);
        if (rows.empty()) return 0;
        return std::max(0LL, rows[0][0].as<long long>() + window_ms - now);
    });
}

// Attempts from one address are counted under a lock on that address, so instances sharing
// the database cannot together let more than `limit` through.
bool PostgresStore::note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) {
    return atomic([&](Tx& tx) {
        tx.exec_params("SELECT pg_advisory_xact_lock(hashtext($1))", address);
        auto count = tx.exec_params("SELECT COUNT(*) FROM login_attempts WHERE address = $1 AND at > $2", address,
                                    now - window_ms)[0][0]
                         .as<long long>();
        if (count >= limit) return false;
        tx.exec_params("INSERT INTO login_attempts(address, at) VALUES($1, $2)", address, now);
        return true;
    });
}

void PostgresStore::forget_login_attempts(const std::string& address) {
    single([&](Tx& tx) { return tx.exec_params("DELETE FROM login_attempts WHERE address = $1", address); });
}

// The row stays share-locked until the work commits, so a new holder's takeover waits for it.
bool PostgresStore::leading(Tx& tx) const {
    if (!term_) return true;
    long long epoch = term_->epoch;
    if (epoch == 0) return false;
    return !tx.exec_params(
                  "SELECT 1 FROM leader_lease WHERE id = 1 AND holder = $1 AND epoch = $2 "
                  "AND expires_at > clock_timestamp() FOR SHARE",
                  term_->holder, epoch)
                .empty();
}

void PostgresStore::prune(long long now) {
    atomic([&](Tx& tx) {
        if (!leading(tx)) return pqxx::result();
        tx.exec_params("DELETE FROM tokens WHERE expires_at <= $1", now);
        tx.exec_params("DELETE FROM login_attempts WHERE at < $1", now - 86400000LL);
        return tx.exec_params("DELETE FROM events WHERE id <= (SELECT MAX(id) FROM events) - $1",
                              static_cast<long long>(options_.replay_window) * 2);
    });
}

}  // namespace voxa_plena::server
