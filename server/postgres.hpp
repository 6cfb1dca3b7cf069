#pragma once
// PostgreSQL plumbing shared by the store, the event feed and the leader: a small pool of
// connections, the advisory-lock keys and the connection string as logs may show it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>
#include <unordered_map>
#include <vector>

#include "outage.hpp"

namespace voxa_plena::server::postgres {

// The connection string with its password masked, in URI or keyword=value form, as libpq
// reads it; a string libpq cannot read is not shown at all.
std::string redact(const std::string& connection);
bool is_connection_string(const std::string& text);

// The connection string the server connects with: an '@' left bare in a URI password is
// encoded (a host name never holds one), and unless given, a connect timeout, TCP keep-alives
// and a TCP user timeout bound how long a vanished database goes unnoticed.
std::string with_time_limits(const std::string& connection);

// Advisory-lock keys: schema changes, the order of stored events.
constexpr long long kMigrationLock = 0x766f786101;
constexpr long long kEventOrderLock = 0x766f786102;

constexpr const char* kEventChannel = "voxa_events";

// The leader's lease on time-driven work: renewed every second, it lapses after three unless
// renewed, so a frozen or cut-off leader is replaced within seconds.
constexpr long long kLeaseRenewMs = 1000;
constexpr long long kLeaseMs = 3000;

// The lease this instance holds, if any. Leader work checks both fields against the lease row
// in its own transaction, so a leader that wakes up after losing the lease does nothing.
struct LeaderTerm {
    explicit LeaderTerm(std::string name) : holder(std::move(name)) {}
    const std::string holder;
    std::atomic<long long> epoch = 0;  // 0 while not leading
};

// A database failure whose text is safe to log.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database could not be reached or dropped the connection.
struct Unavailable : Failure, Outage {
    using Failure::Failure;
};

// Whether a libpq failure means the connection is gone (or the server is shutting down),
// rather than a fault of the statement.
bool lost_connection(const pqxx::failure& failure, const pqxx::connection_base& connection);

// A secret every instance must hold alike (the key of the CPF hashes): the first instance to
// ask stores `fresh`, and every instance gets the stored one.
std::string shared_secret(const std::string& connection, const std::string& name, const std::string& fresh);

// A connection of the pool and the statements prepared on it, by their SQL.
struct Link {
    explicit Link(const std::string& connection) : db(connection) {}
    pqxx::connection db;
    std::unordered_map<std::string, std::string> prepared;
};

class Pool {
public:
    Pool(std::string connection, size_t size);

    // Runs `work(link, sent)` on a connection of the pool. Idle connections are checked before
    // use, so one the server closed while it sat idle is replaced rather than failing the work.
    // A connection that breaks under the work is dropped, and the work tried once more on a
    // fresh one only when nothing of it can have been committed: `work` sets `sent` before it
    // hands the server a statement that commits on its own, and a transaction that broke before
    // its commit was rolled back. When the database cannot be reached, throws Unavailable.
    template <class Work>
    auto with(Work work) {
        for (int attempt = 0;; ++attempt) {
            Lease lease(*this);
            bool sent = false;
            try {
                return work(*lease.link, sent);
            } catch (const pqxx::in_doubt_error& doubt) {
                // The commit may have landed: never repeated.
                lease.broken = true;
                unavailable(doubt);
            } catch (const pqxx::failure& failure) {
                if (!lost_connection(failure, lease.link->db)) throw;
                lease.broken = true;
                if (attempt > 0 || sent) unavailable(failure);
            }
        }
    }

    const std::string& connection() const { return connection_; }

private:
    struct Lease {
        explicit Lease(Pool& pool);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Pool& pool;
        std::unique_ptr<Link> link;
        bool broken = false;
    };

    std::unique_ptr<Link> take();
    [[noreturn]] static void unavailable(const std::exception& failure);
    void give_back(std::unique_ptr<Link> link, bool broken);

    std::string connection_;
    size_t size_;
    size_t open_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Link>> idle_;
};

}  // namespace voxa_plena::server::postgres
