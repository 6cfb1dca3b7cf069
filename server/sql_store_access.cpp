// Operator sign-in and housekeeping. Tokens and sign-in attempts live in the database, so with a
// shared database every instance accepts a token another one issued.
#include <algorithm>

#include "sql_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

using sql::Access;

}  // namespace

// A new password ends every session of the account, wherever it was opened.
void SqlStore::set_admin_password(const std::string& email, const std::string& password_hash) {
    with(Access::transaction, [&](Session& db) {
        db("INSERT INTO admins(email, password_hash) VALUES(?, ?) "
           "ON CONFLICT (email) DO UPDATE SET password_hash = excluded.password_hash",
           email, password_hash);
        db("DELETE FROM tokens WHERE email = ?", email);
    });
}

std::optional<std::string> SqlStore::admin_password_hash(const std::string& email) {
    return with(Access::read, [&](Session& db) -> std::optional<std::string> {
        auto rows = db("SELECT password_hash FROM admins WHERE email = ?", email);
        if (rows.empty()) return std::nullopt;
        return rows.front().text(0);
    });
}

void SqlStore::save_token(const std::string& token_hash, const std::string& email, long long expires_at) {
    with(Access::write, [&](Session& db) {
        db("INSERT INTO tokens(token_hash, email, expires_at) VALUES(?, ?, ?)", token_hash, email, expires_at);
    });
}

bool SqlStore::token_valid(const std::string& token_hash, long long now) {
    return with(Access::read, [&](Session& db) {
        return !db("SELECT 1 FROM tokens WHERE token_hash = ? AND expires_at > ?", token_hash, now).empty();
    });
}

void SqlStore::revoke_token(const std::string& token_hash) {
    with(Access::write, [&](Session& db) { db("DELETE FROM tokens WHERE token_hash = ?", token_hash); });
}

// Attempts from one address are counted under a lock on that address, so instances sharing
// a database cannot together let more than `limit` through.
bool SqlStore::note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) {
    return with(Access::transaction, [&](Session& db) {
        const std::string& lock = backend_->dialect().lock_address;
        if (!lock.empty()) db(lock, address);
        long long count =
            db("SELECT COUNT(*) FROM login_attempts WHERE address = ? AND at > ?", address, now - window_ms)
                .front()
                .integer(0);
        if (count >= limit) return false;
        db("INSERT INTO login_attempts(address, at) VALUES(?, ?)", address, now);
        return true;
    });
}

void SqlStore::forget_login_attempts(const std::string& address) {
    with(Access::write, [&](Session& db) { db("DELETE FROM login_attempts WHERE address = ?", address); });
}

// The limit-th newest attempt in the window is the one whose leaving frees a place.
long long SqlStore::login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) {
    return with(Access::read, [&](Session& db) -> long long {
        auto rows = db("SELECT at FROM login_attempts WHERE address = ? AND at > ? ORDER BY at DESC LIMIT 1 OFFSET ?",
                       address, now - window_ms, limit - 1);
        if (rows.empty()) return 0;
        return std::max(0LL, rows.front().integer(0) + window_ms - now);
    });
}

void SqlStore::prune(long long now) {
    with(Access::transaction, [&](Session& db) {
        if (!backend_->leading(db)) return;
        db("DELETE FROM tokens WHERE expires_at <= ?", now);
        db("DELETE FROM login_attempts WHERE at < ?", now - kAttemptsKeptMs);
        db("DELETE FROM events WHERE id <= (SELECT MAX(id) FROM events) - ?", 2LL * replay_window_);
    });
}

}  // namespace voxa_plena::server
