/*
 * Wraps the SQLite C API in owning types. Database holds the connection and a cache of prepared
 * statements keyed by their SQL text; Statement owns one prepared statement; Lease borrows a
 * cached one and resets it when it goes out of scope. Transaction brackets BEGIN IMMEDIATE and
 * COMMIT and rolls back if commit never ran. Every error code passes through check and fail, which
 * throw Unavailable after noting the database down for disk, permission and lock codes, and
 * Failure for the rest. Only a successful commit notes it up again.
 */
#include "sqlite.hpp"

namespace voxa_plena::server::sqlite {
namespace {

bool is_outage_code(int code) {
    // Masking to the low byte maps extended codes such as the specific I/O errors onto their
    // primary code.
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail(int code, const std::string& text) {
    // The outage is noted before Unavailable is thrown, so the state is set by the time the caller
    // answers.
    if (!is_outage_code(code)) throw Failure(text);
    note_database_down(text);
    throw Unavailable(text);
}

void check(sqlite3* db, int code, std::string_view what) {
    // SQLITE_ROW and SQLITE_DONE are normal step results, not errors.
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
    fail(code, std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr), "prepare");
}

// Nulling the source's handle leaves the moved-from destructor finalizing nothing.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, long long value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may end right after
    // binding.
    check(db_, sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    if (value) return bind(index, std::string_view(*value));
    check(db_, sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

Statement& Statement::bind_null(int index) {
    check(db_, sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

bool Statement::step() {
    int code = sqlite3_step(stmt_);
    check(db_, code, "step");
    // False means SQLITE_DONE: no further row.
    return code == SQLITE_ROW;
}

void Statement::run() {
    while (step()) {}
}

long long Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so embedded
    // zero bytes are kept.
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool Statement::is_integer(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }

int Statement::columns() const { return sqlite3_column_count(stmt_); }

void Statement::reset() {
    sqlite3_reset(stmt_);
    // Bindings are cleared too, so a later use of a cached statement cannot reuse this one's
    // values.
    sqlite3_clear_bindings(stmt_);
}

Lease Database::cached(const std::string& sql) {
    auto found = statements_.find(sql);
    // The first use of a given SQL text prepares it. If preparing throws, nothing is inserted into
    // the cache.
    if (found == statements_.end()) found = statements_.emplace(sql, Statement(db_, sql)).first;
    return Lease(found->second);
}

Database::Database(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must serialize access
    // themselves.
    int code =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can leave db_ null when memory ran out, so the error text cannot come from
        // the handle.
        std::string message = db_ ? sqlite3_errmsg(db_) : "sem memória";
        sqlite3_close(db_);
        throw Failure("não foi possível abrir o banco " + path + ": " + message);
    }
    // A locked database is retried for up to 5000 ms before SQLITE_BUSY surfaces and counts as an
    // outage.
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
    // Cached statements are finalized before the connection is closed.
    statements_.clear();
    sqlite3_close(db_);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (code == SQLITE_OK) return;
    // sqlite3_exec may leave the message null; the generic text for the code is used instead.
    std::string text = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    fail(code, text);
}

// IMMEDIATE takes the write lock at once, so a busy database fails at the start, before any
// statement runs.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (finished_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (const Failure&) {
        // Nothing more to undo: SQLite already rolled back on its own.
    }
}

// Reads go on while the disk refuses writes, so only a write that lands says the database is back.
void Transaction::commit() {
    db_.exec("COMMIT");
    // finished_ is set only after COMMIT succeeds. A failing COMMIT throws first, and the
    // destructor then attempts a ROLLBACK.
    finished_ = true;
    note_database_up();
}

}  // namespace voxa_plena::server::sqlite
