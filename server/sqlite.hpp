#pragma once
// A thin RAII layer over the SQLite C API: one connection, statements, transactions.
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "outage.hpp"

namespace voxa_plena::server::sqlite {

// A database failure: the request that hit it answers 500; nothing was half written.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The disk or folder refuses writes (full, read-only, I/O error) or the file is locked: the
// request answers 503 and works again once that is mended.
struct Unavailable : Failure, Outage {
    using Failure::Failure;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, long long value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind_null(int index);
    // True while a row is ready.
    bool step();
    void run();  // steps to the end

    long long integer(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;
    bool is_integer(int column) const;
    int columns() const;
    // Ready to bind and step again; also ends the read it held open.
    void reset();

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A prepared statement kept by its connection, borrowed for one use and reset when returned.
class Lease {
public:
    explicit Lease(Statement& statement) : statement_(statement) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { statement_.reset(); }
    Statement* operator->() const { return &statement_; }
    Statement& operator*() const { return statement_; }

private:
    Statement& statement_;
};

class Database {
public:
    explicit Database(const std::string& path);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // Prepared once per connection and kept: the hot statements skip parsing and planning.
    Lease cached(const std::string& sql);
    long long last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Statement> statements_;  // finalized before the connection closes
};

// BEGIN IMMEDIATE on creation; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool finished_ = false;
};

}  // namespace voxa_plena::server::sqlite
