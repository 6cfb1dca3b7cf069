#include "postgres.hpp"

#include <regex>

namespace voxa_plena::server::postgres {

std::string redact(const std::string& connection) {
    static const std::regex user_info(R"(^(postgres(?:ql)?://[^:/@?]*):[^@/?]*@)");
    static const std::regex keyword(R"((^|[\s?&])(password\s*=\s*)('[^']*'|[^\s&]*))", std::regex::icase);
    std::string masked = std::regex_replace(connection, user_info, "$1:***@");
    return std::regex_replace(masked, keyword, "$1$2***");
}

bool is_connection_string(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string shared_secret(const std::string& connection, const std::string& name, const std::string& fresh) {
    pqxx::connection database(connection);
    pqxx::work tx(database);
    tx.exec_params("INSERT INTO shared_secrets(name, value) VALUES($1, $2) ON CONFLICT (name) DO NOTHING", name, fresh);
    auto value = tx.exec_params1("SELECT value FROM shared_secrets WHERE name = $1", name)[0].as<std::string>();
    tx.commit();
    return value;
}

Pool::Pool(std::string connection, size_t size) : connection_(std::move(connection)), size_(size) {}

Pool::Lease::Lease(Pool& owner) : pool(owner), connection(owner.take()) {}

Pool::Lease::~Lease() { pool.give_back(std::move(connection), broken); }

// An idle connection, or a new one while the pool is below its size; otherwise waits for one.
std::unique_ptr<pqxx::connection> Pool::take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
    }
    ++open_;
    lock.unlock();
    try {
        return std::make_unique<pqxx::connection>(connection_);
    } catch (const std::exception& failure) {
        give_back(nullptr, true);
        throw Failure(std::string("PostgreSQL indisponível: ") + failure.what());
    }
}

void Pool::give_back(std::unique_ptr<pqxx::connection> connection, bool broken) {
    {
        std::lock_guard lock(mutex_);
        if (broken || !connection || !connection->is_open()) {
            --open_;
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    returned_.notify_one();
}

}  // namespace voxa_plena::server::postgres
