// Opening the SQLite store and bringing its schema to the current version.
#include "sqlite_store.hpp"

namespace voxa_plena::server {
namespace {

// The version this build writes; migrate refuses a file whose user_version is higher.
constexpr int kSchemaVersion = 1;

// Version 1. Each later version appends its own step; the file records the last one applied.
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

int user_version(sqlite::Database& db) {
    auto statement = db.prepare("PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, SqliteOptions options) : db_(path), options_(options) {
    // WAL lets readers work alongside the writer, and synchronous follows full_sync; these are set
    // before migrate, so the schema is built under them.
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec(options_.full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    migrate();
}

void SqliteStore::migrate() {
    int version = user_version(db_);
    // A file from a newer version is refused, with its version in the message, rather than opened.
    if (version > kSchemaVersion) {
        throw sqlite::Failure("banco de dados de uma versão mais nova do servidor (esquema " + std::to_string(version) +
                              ")");
    }
    // A file at the current version is left untouched.
    if (version == kSchemaVersion) return;
    // The schema and the new version number are written in one transaction and commit together.
    sqlite::Transaction transaction(db_);
    if (version < 1) db_.exec(kSchemaV1);
    db_.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

void SqliteStore::flush() {
    std::lock_guard lock(mutex_);
    // TRUNCATE copies the WAL back into the main file and then empties the WAL file.
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace voxa_plena::server
