#pragma once
// PostgreSQL plumbing shared by the store, the event feed and the leader: a small pool of
// connections, the advisory-lock keys and the connection string as logs may show it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace voxa_plena::server::postgres {

// The connection string with its password (URI user info or password=...) masked.
std::string redact(const std::string& connection);
bool is_connection_string(const std::string& text);

// Advisory-lock keys: schema changes, the order of stored events, the leader.
constexpr long long kMigrationLock = 0x766f786101;
constexpr long long kEventOrderLock = 0x766f786102;
constexpr long long kLeaderLock = 0x766f786103;

constexpr const char* kEventChannel = "voxa_events";

// A database failure whose text is safe to log.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A secret every instance must hold alike (the key of the CPF hashes): the first instance to
// ask stores `fresh`, and every instance gets the stored one.
std::string shared_secret(const std::string& connection, const std::string& name, const std::string& fresh);

class Pool {
public:
    Pool(std::string connection, size_t size);

    // Runs `work` on a connection of the pool. A connection found broken before the work
    // reached the database is replaced and the work tried once more.
    template <class Work>
    auto with(Work work) {
        for (int attempt = 0;; ++attempt) {
            Lease lease(*this);
            try {
                return work(*lease.connection);
            } catch (const pqxx::broken_connection& broken) {
                lease.broken = true;
                if (attempt > 0) throw Failure(std::string("PostgreSQL indisponível: ") + broken.what());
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
        std::unique_ptr<pqxx::connection> connection;
        bool broken = false;
    };

    std::unique_ptr<pqxx::connection> take();
    void give_back(std::unique_ptr<pqxx::connection> connection, bool broken);

    std::string connection_;
    size_t size_;
    size_t open_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace voxa_plena::server::postgres
