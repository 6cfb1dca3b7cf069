#pragma once
// What a store backend gives the store's rules: statements with bound values on one connection,
// run as reads, single writes or transactions, and the few places where the SQL dialects differ.
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace voxa_plena::server::sql {

using Value = std::variant<std::monostate, long long, std::string, bool>;

// One row of a result. PostgreSQL hands every value over as text; SQLite keeps its own types.
class Row {
public:
    explicit Row(std::vector<Value> cells) : cells_(std::move(cells)) {}
    long long integer(size_t column) const;
    std::string text(size_t column) const;
    bool boolean(size_t column) const;
    bool is_null(size_t column) const;

private:
    std::vector<Value> cells_;
};

struct Rows {
    std::vector<Row> rows;
    long long affected = 0;  // rows a write changed
    bool empty() const { return rows.empty(); }
    const Row& front() const { return rows.front(); }
};

template <class T>
Value value_of(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<long long>(value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value ? Value(*value) : Value();
    } else {
        return std::string(value);
    }
}

// One connection, as the rules see it.
class Session {
public:
    virtual ~Session() = default;
    // One statement, `?` standing for each parameter in order; prepared once per connection.
    virtual Rows run(const std::string& statement, const std::vector<Value>& parameters) = 0;

    template <class... Args>
    Rows operator()(const std::string& statement, const Args&... args) {
        return run(statement, {value_of(args)...});
    }
};

enum class Access {
    read,         // reads, each statement on its own; never waits for a writer's commit
    snapshot,     // reads that all see one moment
    write,        // one statement that commits on its own
    transaction,  // all or nothing
    ordered,      // all or nothing, holding the order in which stored events are numbered
};

struct Dialect {
    std::string insertion_order;  // the payments column that grows with each insert
    std::string insert_event;     // stores an event from 6 parameters and returns its id
    std::string lock_address;     // serialises sign-in attempts of one address; empty where writers take turns
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const Dialect& dialect() const = 0;
    // Runs `work` on a connection as `access` says. A backend may run it again after a broken
    // connection, but only when nothing of the first run can have been committed.
    virtual void run(Access access, const std::function<void(Session&)>& work) = 0;
    // Whether this instance may do time-driven work, checked inside that work's own transaction.
    virtual bool leading(Session&) { return true; }
    virtual void flush() {}
};

}  // namespace voxa_plena::server::sql
