// The SQLite backend: its connections, its transactions and its schema.
#include "sqlite_store.hpp"

#include <variant>

#include "store_rules.hpp"

namespace voxa_plena::server {
namespace sqlite {
namespace {

// Version 1.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE rounds(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  started_at INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  left_label TEXT NOT NULL,
  right_label TEXT NOT NULL,
  loop INTEGER NOT NULL,
  status TEXT NOT NULL,
  score_left INTEGER NOT NULL DEFAULT 0,
  score_right INTEGER NOT NULL DEFAULT 0,
  score_nulo INTEGER NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL DEFAULT 0);
CREATE TABLE payments(
  id TEXT PRIMARY KEY,
  charge_id TEXT NOT NULL UNIQUE,
  round_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  voter_name TEXT NOT NULL,
  voxa TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  votes INTEGER NOT NULL,
  status TEXT NOT NULL,
  test INTEGER NOT NULL,
  cpf_hash TEXT,
  confirmed_at INTEGER);
CREATE INDEX payments_by_round ON payments(round_id, created_at);
CREATE INDEX payments_by_status ON payments(status, created_at);
CREATE TABLE customers(cpf_hash TEXT PRIMARY KEY, customer_id TEXT NOT NULL);
CREATE TABLE webhook_events(event_id TEXT PRIMARY KEY, received_at INTEGER NOT NULL);
CREATE TABLE events(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  round_id TEXT NOT NULL,
  voxa TEXT NOT NULL,
  votes INTEGER NOT NULL,
  data TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE admins(email TEXT PRIMARY KEY, password_hash TEXT NOT NULL);
CREATE TABLE tokens(token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE login_attempts(address TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX login_attempts_by_address ON login_attempts(address, at);
)sql";

// Version 2: the index a reconnecting stream's replay reads, as the shared database has it.
constexpr const char* kSchemaV2 = R"sql(
CREATE INDEX IF NOT EXISTS events_votes_by_round ON events(round_id, id) WHERE kind = 'vote';
)sql";

// Each pair is a schema version and the SQL that reaches it; migrations_after picks those above
// the file's user_version. Version 2 uses IF NOT EXISTS, so it also passes where the index already
// exists.
const std::vector<Migration> kMigrations{{1, kSchemaV1}, {2, kSchemaV2}};

// SQLite orders payments inserted in the same millisecond by its own rowid.
const sql::Dialect kDialect{
    "rowid", "INSERT INTO events(kind, round_id, voxa, votes, data, created_at) VALUES(?, ?, ?, ?, ?, ?) RETURNING id",
    "",  // BEGIN IMMEDIATE already lets one writer at a time in
};

// Runs the generic store's SQL on one SQLite connection, converting between sql::Value and SQLite
// parameters and result cells.
class Session final : public sql::Session {
public:
    explicit Session(Database& db) : db_(db) {}

    // Statements come from the connection's cache; parameters bind 1-based, in order.
    sql::Rows run(const std::string& statement, const std::vector<sql::Value>& parameters) override {
        auto query = db_.cached(statement);
        for (size_t i = 0; i < parameters.size(); ++i) {
            int index = static_cast<int>(i) + 1;
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    // An empty value binds NULL and a bool binds 1 or 0; anything else binds as it
                    // is.
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        query->bind_null(index);
                    } else if constexpr (std::is_same_v<T, bool>) {
                        query->bind(index, value ? 1LL : 0LL);
                    } else {
                        query->bind(index, value);
                    }
                },
                parameters[i]);
        }
        sql::Rows rows;
        while (query->step()) {
            std::vector<sql::Value> cells;
            for (int column = 0; column < query->columns(); ++column) {
                // NULL reads as an empty value and integers as integers; every other column type
                // is read as text.
                if (query->is_null(column)) {
                    cells.emplace_back();
                } else if (query->is_integer(column)) {
                    cells.emplace_back(query->integer(column));
                } else {
                    cells.emplace_back(query->text(column));
                }
            }
            rows.rows.emplace_back(std::move(cells));
        }
        rows.affected = db_.changes();
        return rows;
    }

private:
    Database& db_;
};

int user_version(Database& db) {
    auto statement = db.prepare("PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

}  // namespace

Backend::Backend(std::string path, bool full_sync)
    : path_(std::move(path)), in_memory_(path_.empty() || path_ == ":memory:"), writer_(path_) {
    writer_.exec("PRAGMA journal_mode=WAL");
    writer_.exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    writer_.exec("PRAGMA foreign_keys=ON");
    migrate();
}

const sql::Dialect& Backend::dialect() const { return kDialect; }

void Backend::migrate() {
    int version = user_version(writer_);
    auto steps = migrations_after(version, kMigrations);
    // Up to date, nothing runs; otherwise every missing step and the last step's version number
    // commit together.
    if (steps.empty()) return;
    Transaction transaction(writer_);
    for (const Migration& step : steps) writer_.exec(step.sql);
    writer_.exec(("PRAGMA user_version=" + std::to_string(steps.back().version)).c_str());
    transaction.commit();
}

// Reuses an idle connection when there is one, else opens a new one outside the lock. The pool has
// no cap and grows to the most reads ever running at once.
std::unique_ptr<Database> Backend::take_reader() {
    {
        std::lock_guard lock(readers_mutex_);
        if (!idle_readers_.empty()) {
            auto reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
            return reader;
        }
    }
    return std::make_unique<Database>(path_);
}

// The connection stays open for the next reader.
void Backend::give_back(std::unique_ptr<Database> reader) {
    std::lock_guard lock(readers_mutex_);
    idle_readers_.push_back(std::move(reader));
}

void Backend::run(sql::Access access, const std::function<void(sql::Session&)>& work) {
    bool reading = access == sql::Access::read || access == sql::Access::snapshot;
    // An in-memory database is private to its connection, so its reads go through the writer and
    // its mutex.
    if (reading && !in_memory_) {
        // In WAL mode a reader sees the last commit and never waits for the writer.
        auto reader = take_reader();
        Session session(*reader);
        // A snapshot wraps its statements in one read transaction so all of them see the same
        // commit.
        if (access == sql::Access::snapshot) {
            reader->exec("BEGIN");
            try {
                work(session);
            } catch (...) {
                reader->exec("ROLLBACK");
                give_back(std::move(reader));
                throw;
            }
            reader->exec("COMMIT");
        } else {
            work(session);
        }
        give_back(std::move(reader));
        return;
    }
    std::lock_guard lock(writer_mutex_);
    Session session(writer_);
    // transaction and ordered run inside one write transaction; any other write access runs each
    // statement in its own autocommit.
    if (access == sql::Access::transaction || access == sql::Access::ordered) {
        Transaction transaction(writer_);
        work(session);
        transaction.commit();
        return;
    }
    work(session);
}

void Backend::flush() {
    // Takes the writer's mutex so the checkpoint does not interleave with a write on the same
    // connection.
    std::lock_guard lock(writer_mutex_);
    writer_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace sqlite

// Hands SqlStore a SQLite backend built from the path and full_sync, and the replay window.
SqliteStore::SqliteStore(const std::string& path, SqliteOptions options)
    : SqlStore(std::make_unique<sqlite::Backend>(path, options.full_sync), options.replay_window) {}

}  // namespace voxa_plena::server
