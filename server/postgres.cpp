/*
 * Helpers around libpq and libpqxx. Connection texts are read with libpq's own parser, so
 * redaction and the added time limits follow what libpq will use. redact hides passwords and falls
 * back to a fixed placeholder whenever a password might still show. Pool hands out Links through
 * Leases: it reuses idle connections that pass a zero-wait poll, opens new ones up to its size,
 * and reports outages and recoveries through the shared outage log.
 */
#include "postgres.hpp"

#include <glib.h>
#include <libpq-fe.h>
#include <poll.h>

#include <optional>
#include <utility>

namespace voxa_plena::server::postgres {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kHidden = "(endereço do banco omitido)";

// The options libpq itself reads from the text, or nullopt when it cannot read it.
std::optional<Options> parse(const std::string& text) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(text.c_str(), &error),
                                                                         &PQconninfoFree);
    // libpq allocates the error message, so it is freed here whether or not parsing succeeded. A
    // null options array means the text could not be read.
    if (error) PQfreemem(error);
    if (!options) return std::nullopt;
    Options given;
    // The array ends at an entry with a null keyword. Only options that carry a value are kept.
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (option->val) given.emplace_back(option->keyword, option->val);
    }
    return given;
}

std::optional<std::string> option(const Options& options, const std::string& keyword) {
    for (const auto& [name, value] : options) {
        if (name == keyword) return value;
    }
    return std::nullopt;
}

// Where a URI's authority (user info and hosts) starts and ends.
std::pair<size_t, size_t> authority_of(const std::string& uri) {
    // Callers pass only texts that is_connection_string accepts, so "://" is always found.
    size_t start = uri.find("://") + 3;
    size_t end = uri.find_first_of("/?", start);
    return {start, end == std::string::npos ? uri.size() : end};
}

// libpq ends the user info at the first '@', which would leave the rest of a password in the
// host name; only the last '@' of the authority can end it.
std::string encode_bare_at(const std::string& connection) {
    if (!is_connection_string(connection)) return connection;
    auto [start, end] = authority_of(connection);
    size_t last = connection.rfind('@', end - 1);
    // With no '@' in the authority there is no user info, and the text is left unchanged.
    if (last == std::string::npos || last < start) return connection;
    std::string encoded = connection.substr(0, start);
    for (size_t i = start; i < last; ++i) encoded += connection[i] == '@' ? "%40" : std::string(1, connection[i]);
    return encoded + connection.substr(last);
}

std::string decoded(const std::string& text) {
    // g_uri_unescape_string returns null on an invalid escape, and then the raw text is compared
    // instead.
    std::unique_ptr<char, decltype(&g_free)> plain(g_uri_unescape_string(text.c_str(), nullptr), &g_free);
    return plain ? std::string(plain.get()) : text;
}

std::string redact_uri(std::string uri) {
    auto [start, end] = authority_of(uri);
    size_t at = uri.rfind('@', end - 1);
    if (at != std::string::npos && at >= start) {
        size_t colon = uri.find(':', start);
        if (colon < at) uri.replace(colon + 1, at - colon - 1, "***");
    }
    size_t query = uri.find('?');
    if (query == std::string::npos) return uri;
    std::string shown = uri.substr(0, query + 1);
    // Using from <= size lets the last pair, which has no trailing '&', be handled. Keys are
    // percent-decoded first, so an encoded password key is masked too.
    for (size_t from = query + 1; from <= uri.size();) {
        size_t next = std::min(uri.find('&', from), uri.size());
        std::string pair = uri.substr(from, next - from);
        size_t equals = pair.find('=');
        if (equals != std::string::npos && decoded(pair.substr(0, equals)) == "password")
            pair.replace(equals + 1, std::string::npos, "***");
        shown += pair + (next < uri.size() ? "&" : "");
        from = next + 1;
    }
    return shown;
}

std::string quoted(const std::string& value) {
    // A value is left bare only when it is non-empty and has no whitespace, quote or backslash.
    // Otherwise it is single-quoted with quote and backslash escaped, the form libpq's keyword
    // syntax reads.
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string::npos) return value;
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string redact_keywords(const Options& options) {
    std::string shown;
    for (const auto& [name, value] : options) {
        if (!shown.empty()) shown += ' ';
        shown += name + "=" + (name == "password" ? std::string("***") : quoted(value));
    }
    return shown;
}

// An idle connection has nothing to read; anything there is the server's goodbye (or EOF).
bool still_usable(pqxx::connection& connection) {
    if (!connection.is_open()) return false;
    pollfd probe{connection.sock(), POLLIN, 0};
    // A zero timeout makes this a check that never waits. Only a result of 0 (nothing readable)
    // passes; data, EOF and a poll error all count as unusable.
    return ::poll(&probe, 1, 0) == 0;
}

}  // namespace

std::string redact(const std::string& connection) {
    // Bare '@'s are encoded before parsing so the parser sees the whole password, not a truncated
    // one.
    std::string text = encode_bare_at(connection);
    auto options = parse(text);
    if (!options) return kHidden;
    std::string shown = is_connection_string(text) ? redact_uri(text) : redact_keywords(*options);
    auto password = option(*options, "password");
    // Last guard: if the password's text still appears anywhere in what would be shown, only the
    // placeholder is returned. With password "db" and host "db.local" the whole text is hidden.
    if (password && !password->empty() && shown.find(*password) != std::string::npos) return kHidden;
    return shown;
}

bool is_connection_string(const std::string& text) {
    // rfind with position 0 can only match at the start, so this is a prefix test.
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string with_time_limits(const std::string& connection) {
    // Each limit is added only when the text does not already set that option, so values the
    // operator gave win.
    static const std::pair<const char*, const char*> limits[] = {
        {"connect_timeout", "5"},     {"keepalives", "1"},       {"keepalives_idle", "5"},
        {"keepalives_interval", "2"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "5000"}};
    std::string text = encode_bare_at(connection);
    auto options = parse(text);
    // A text libpq cannot read is returned as it is, after the '@' encoding.
    if (!options) return text;
    bool uri = is_connection_string(text);
    for (const auto& [name, value] : limits) {
        if (option(*options, name)) continue;
        if (uri) {
            text += (text.find('?') == std::string::npos ? "?" : "&") + std::string(name) + "=" + value;
        } else {
            text += (text.empty() ? "" : " ") + std::string(name) + "=" + value;
        }
    }
    return text;
}

bool lost_connection(const pqxx::failure& failure, const pqxx::connection_base& connection) {
    if (dynamic_cast<const pqxx::broken_connection*>(&failure)) return true;
    if (const auto* statement = dynamic_cast<const pqxx::sql_error*>(&failure)) {
        // Connection exceptions, and the server shutting down or starting up.
        const std::string& state = statement->sqlstate();
        // SQLSTATE class 08 covers connection exceptions, and 57P covers operator intervention
        // such as shutdown.
        if (state.starts_with("08") || state.starts_with("57P")) return true;
    }
    // Any other failure counts as a lost connection only when the connection has closed.
    return !connection.is_open();
}

std::string shared_secret(const std::string& connection, const std::string& name, const std::string& fresh) {
    pqxx::connection database(connection);
    pqxx::work tx(database);
    // DO NOTHING keeps a value already stored, so the first caller's fresh value wins and every
    // later caller reads that one back in the same transaction.
    tx.exec_params("INSERT INTO shared_secrets(name, value) VALUES($1, $2) ON CONFLICT (name) DO NOTHING", name, fresh);
    auto value = tx.exec_params1("SELECT value FROM shared_secrets WHERE name = $1", name)[0].as<std::string>();
    tx.commit();
    return value;
}

Pool::Pool(std::string connection, size_t size) : connection_(std::move(connection)), size_(size) {}

// Taking the link may block until one is free, or throw Unavailable. The destructor hands the link
// back with whatever the holder set in broken.
Pool::Lease::Lease(Pool& owner) : pool(owner), link(owner.take()) {}

Pool::Lease::~Lease() { pool.give_back(std::move(link), broken); }

// An idle connection that still works, or a new one while the pool is below its size;
// otherwise waits for one.
std::unique_ptr<Link> Pool::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Waits until an idle connection exists or there is room to open a new one.
        returned_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
        if (idle_.empty()) break;
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        if (still_usable(connection->db)) return connection;
        // A dead idle connection gives up its slot. It is destroyed with the lock released, so its
        // teardown does not hold the mutex.
        --open_;
        lock.unlock();
        connection.reset();
        lock.lock();
    }
    // The slot is reserved before unlocking, so concurrent callers cannot open more than size_
    // connections.
    ++open_;
    lock.unlock();
    try {
        return std::make_unique<Link>(connection_);
    } catch (const std::exception& failure) {
        // Returning null as broken frees the reserved slot and wakes a waiter. unavailable then
        // logs the outage and throws, so this path never returns.
        give_back(nullptr, true);
        unavailable(failure);
    }
}

void Pool::unavailable(const std::exception& failure) {
    std::string what = std::string("PostgreSQL indisponível: ") + failure.what();
    note_database_down(what);
    throw Unavailable(what);
}

void Pool::give_back(std::unique_ptr<Link> connection, bool broken) {
    // A link is kept only if the holder did not mark it broken and it is non-null and still open.
    bool healthy = !broken && connection && connection->db.is_open();
    {
        std::lock_guard lock(mutex_);
        if (!healthy) {
            --open_;
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    if (healthy) note_database_up();
    // One waiter is woken either way, since there is now either an idle link or a free slot.
    returned_.notify_one();
}

}  // namespace voxa_plena::server::postgres
