// Opening the PostgreSQL store and bringing its schema to the current version, under a lock
// so that instances starting together apply each step once.
#include <algorithm>

#include "postgres_store.hpp"

namespace voxa_plena::server {
namespace {

// Version 1. The unique keys on the gateway's charge id and on webhook event ids make a
// confirmation delivered to two instances at once count once.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE rounds(
  seq BIGSERIAL PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  started_at BIGINT NOT NULL,
  duration_ms BIGINT NOT NULL,
  left_label TEXT NOT NULL,
  right_label TEXT NOT NULL,
  loop BOOLEAN NOT NULL,
  status TEXT NOT NULL,
  score_left BIGINT NOT NULL DEFAULT 0,
  score_right BIGINT NOT NULL DEFAULT 0,
  score_nulo BIGINT NOT NULL DEFAULT 0,
  amount_cents BIGINT NOT NULL DEFAULT 0);
CREATE TABLE payments(
  seq BIGSERIAL,
  id TEXT PRIMARY KEY,
  charge_id TEXT NOT NULL UNIQUE,
  round_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  voter_name TEXT NOT NULL,
  voxa TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  votes BIGINT NOT NULL,
  status TEXT NOT NULL,
  test BOOLEAN NOT NULL,
  cpf_hash TEXT,
  confirmed_at BIGINT);
CREATE INDEX payments_by_round ON payments(round_id, created_at);
CREATE INDEX payments_by_status ON payments(status, created_at);
CREATE TABLE customers(cpf_hash TEXT PRIMARY KEY, customer_id TEXT NOT NULL);
CREATE TABLE webhook_events(event_id TEXT PRIMARY KEY, received_at BIGINT NOT NULL);
CREATE TABLE events(
  id BIGSERIAL PRIMARY KEY,
  kind TEXT NOT NULL,
  round_id TEXT NOT NULL,
  voxa TEXT NOT NULL,
  votes BIGINT NOT NULL,
  data TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE INDEX events_votes_by_round ON events(round_id, id) WHERE kind = 'vote';
CREATE TABLE admins(email TEXT PRIMARY KEY, password_hash TEXT NOT NULL);
CREATE TABLE tokens(token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, expires_at BIGINT NOT NULL);
CREATE TABLE login_attempts(address TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX login_attempts_by_address ON login_attempts(address, at);
CREATE TABLE shared_secrets(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Version 2. The leader's lease: one row, its holder, its term and when it lapses.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE IF NOT EXISTS leader_lease(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  holder TEXT NOT NULL,
  epoch BIGINT NOT NULL,
  expires_at TIMESTAMPTZ NOT NULL);
)sql";

// Order here does not matter, since migrations_after sorts by version. Versions must be unique,
// because schema_migrations' primary key rejects a repeated one and rolls the whole run back.
const std::vector<Migration> kMigrations{{1, kSchemaV1}, {2, kSchemaV2}};

}  // namespace

// Returns the steps still to apply, oldest first. With versions 1 and 2: applied 0 gives both,
// applied 1 gives only 2, and applied 2 gives none. Applied 3 throws, because a newer server
// brought the database forward.
std::vector<Migration> migrations_after(int applied, std::vector<Migration> all) {
    std::sort(all.begin(), all.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    // An empty list never throws, whatever has been applied.
    if (!all.empty() && applied > all.back().version) {
        throw postgres::Failure("banco de dados de uma versão mais nova do servidor (esquema " +
                                std::to_string(applied) + ")");
    }
    std::erase_if(all, [applied](const Migration& step) { return step.version <= applied; });
    return all;
}

PostgresStore::PostgresStore(const std::string& connection, PostgresOptions options)
    : pool_(connection, options.connections), options_(options) {
    // The schema is brought up to date before the store is used, and a failure propagates out of
    // the constructor.
    migrate();
}

void PostgresStore::migrate() {
    pool_.with([](pqxx::connection& connection) {
        pqxx::work tx(connection);
        // The transaction-scoped advisory lock is held until commit or rollback. An instance
        // starting at the same time waits here, then reads the version this one committed and
        // finds nothing left to apply.
        tx.exec_params("SELECT pg_advisory_xact_lock($1)", postgres::kMigrationLock);
        // This silences notices such as those CREATE TABLE IF NOT EXISTS raises when the table
        // exists; SET LOCAL ends with this transaction.
        tx.exec("SET LOCAL client_min_messages = warning");
        tx.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        // The result is zero when no step has been recorded, so every migration runs on an empty
        // database.
        int applied = tx.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>();
        for (const Migration& step : migrations_after(applied, kMigrations)) {
            // Each step and its record share one transaction, so a failing step leaves the schema
            // and schema_migrations as they were before the run.
            tx.exec(step.sql);
            // applied_at is in milliseconds since the epoch, taken from the database clock.
            tx.exec_params(
                "INSERT INTO schema_migrations(version, applied_at) VALUES($1, "
                "(EXTRACT(EPOCH FROM now()) * 1000)::BIGINT)",
                step.version);
        }
        tx.commit();
        return 0;
    });
}

}  // namespace voxa_plena::server
