#pragma once
// The embedded default store: one SQLite file in WAL mode. Writes take turns on one connection;
// reads run on connections of their own, so they never wait behind a commit's fsync.
#include <memory>
#include <mutex>
#include <vector>

#include "sql_store.hpp"
#include "sqlite.hpp"

namespace voxa_plena::server {

struct SqliteOptions {
    int replay_window = 1000;  // vote events kept for reconnecting streams
    // fsync every commit (synchronous=FULL): a confirmation answered 200 survives a power cut, not
    // only a crash of the process. Group commit keeps the fsyncs few under a burst.
    bool full_sync = true;
};

namespace sqlite {

class Backend final : public sql::Backend {
public:
    Backend(std::string path, bool full_sync);

    const sql::Dialect& dialect() const override;
    void run(sql::Access access, const std::function<void(sql::Session&)>& work) override;
    void flush() override;

private:
    void migrate();
    std::unique_ptr<Database> take_reader();
    void give_back(std::unique_ptr<Database> reader);

    std::string path_;
    bool in_memory_;  // a private in-memory database has one connection, so reads share the writer's
    std::mutex writer_mutex_;
    Database writer_;
    std::mutex readers_mutex_;
    std::vector<std::unique_ptr<Database>> idle_readers_;
};

}  // namespace sqlite

class SqliteStore final : public SqlStore {
public:
    SqliteStore(const std::string& path, SqliteOptions options);
};

}  // namespace voxa_plena::server
