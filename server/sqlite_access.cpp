// Streams, operator sign-in and housekeeping in the SQLite store.
#include <algorithm>

#include "events.hpp"
#include "sqlite_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
// The round event carries the score without the replayed votes, so that a client that applies
// both ends with the score the server has.
StreamStart SqliteStore::stream_start(std::optional<long long> last_event_id, long long now) {
    // Each method here holds mutex_ for its whole body, so uses of the single connection never
    // overlap within the process.
    std::lock_guard lock(mutex_);
    RoundView current = view(now);
    // The newest event id is read in a second statement, under the same lock as the view.
    auto newest = db_.prepare("SELECT COALESCE(MAX(id), 0) FROM events");
    newest.step();
    StreamStart start{StoredEvent{newest.integer(0), {}}, {}};
    if (last_event_id && current.live()) {
        auto query = db_.prepare(
            "SELECT id, data, voxa, votes FROM events WHERE kind = 'vote' AND round_id = ? AND id > ? "
            "ORDER BY id LIMIT ?");
        // replay_window caps how many votes are replayed.
        query.bind(1, current.round->id).bind(2, *last_event_id).bind(3, options_.replay_window);
        while (query.step()) {
            start.replay.push_back(StoredEvent{query.integer(0), query.text(1)});
            subtract_votes(current.score, query.text(2), query.integer(3));
        }
    }
    start.round_event.data = round_event_json(current);
    return start;
}

// A new password ends every session of the account, wherever it was opened.
void SqliteStore::set_admin_password(const std::string& email, const std::string& password_hash) {
    std::lock_guard lock(mutex_);
    // The transaction makes the new password and the removal of the account's tokens commit
    // together.
    sqlite::Transaction transaction(db_);
    // INSERT OR REPLACE overwrites the existing row for this email.
    db_.prepare("INSERT OR REPLACE INTO admins(email, password_hash) VALUES(?, ?)")
        .bind(1, email)
        .bind(2, password_hash)
        .run();
    db_.prepare("DELETE FROM tokens WHERE email = ?").bind(1, email).run();
    transaction.commit();
}

std::optional<std::string> SqliteStore::admin_password_hash(const std::string& email) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT password_hash FROM admins WHERE email = ?");
    query.bind(1, email);
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

void SqliteStore::save_token(const std::string& token_hash, const std::string& email, long long expires_at) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT INTO tokens(token_hash, email, expires_at) VALUES(?, ?, ?)")
        .bind(1, token_hash)
        .bind(2, email)
        .bind(3, expires_at)
        .run();
}

bool SqliteStore::token_valid(const std::string& token_hash, long long now) {
    std::lock_guard lock(mutex_);
    // The statement is prepared once and reused. The Lease resets it after step reports whether
    // any unexpired row matched.
    return db_.cached("SELECT 1 FROM tokens WHERE token_hash = ? AND expires_at > ?")
        ->bind(1, token_hash)
        .bind(2, now)
        .step();
}

void SqliteStore::revoke_token(const std::string& token_hash) {
    std::lock_guard lock(mutex_);
    db_.prepare("DELETE FROM tokens WHERE token_hash = ?").bind(1, token_hash).run();
}

bool SqliteStore::note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) {
    std::lock_guard lock(mutex_);
    // The count and the insert both run under mutex_, so calls within this process cannot
    // interleave between them.
    auto count = db_.prepare("SELECT COUNT(*) FROM login_attempts WHERE address = ? AND at > ?");
    count.bind(1, address).bind(2, now - window_ms).step();
    // With a limit of 5 and 5 attempts in the window, this returns false. The refused attempt is
    // not recorded.
    if (count.integer(0) >= limit) return false;
    db_.prepare("INSERT INTO login_attempts(address, at) VALUES(?, ?)").bind(1, address).bind(2, now).run();
    return true;
}

void SqliteStore::forget_login_attempts(const std::string& address) {
    std::lock_guard lock(mutex_);
    db_.prepare("DELETE FROM login_attempts WHERE address = ?").bind(1, address).run();
}

// The limit-th newest attempt in the window is the one whose leaving frees a place.
long long SqliteStore::login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) {
    std::lock_guard lock(mutex_);
    auto query =
        db_.prepare("SELECT at FROM login_attempts WHERE address = ? AND at > ? ORDER BY at DESC LIMIT 1 OFFSET ?");
    // OFFSET limit-1 picks the limit-th newest attempt. For example, with window 60000, an attempt
    // at 1000 and now 30000, the wait is 31000 ms. With fewer attempts than the limit, there is no
    // row and the result is 0.
    query.bind(1, address).bind(2, now - window_ms).bind(3, static_cast<long long>(limit - 1));
    if (!query.step()) return 0;
    return std::max(0LL, query.integer(0) + window_ms - now);
}

void SqliteStore::prune(long long now) {
    std::lock_guard lock(mutex_);
    sqlite::Transaction transaction(db_);
    db_.prepare("DELETE FROM tokens WHERE expires_at <= ?").bind(1, now).run();
    // Attempts older than one day (86400000 ms) are dropped.
    db_.prepare("DELETE FROM login_attempts WHERE at < ?").bind(1, now - 86400000LL).run();
    // Only the newest 2×replay_window event ids are kept: with a maximum id of 1000 and a window
    // of 100, ids up to 800 are deleted.
    db_.prepare("DELETE FROM events WHERE id <= (SELECT MAX(id) FROM events) - ?")
        .bind(1, static_cast<long long>(options_.replay_window) * 2)
        .run();
    // All three deletions commit together, or none do.
    transaction.commit();
}

}  // namespace voxa_plena::server
