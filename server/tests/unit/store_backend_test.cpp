// What only one backend has: SQLite's own read connections and schema file, PostgreSQL's retry
// after a broken connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <pqxx/pqxx>
#include <thread>

#include "param_name.hpp"
#include "postgres_store.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"
#include "test_postgres.hpp"

namespace voxa_plena::server {
namespace {

using namespace std::chrono_literals;
using gateway::WebhookAction;

constexpr long long kT0 = 1'700'000'000'000;
constexpr long long kMinute = 60'000;

SessionSettings session() { return {"22", "13", 7 * kMinute, false}; }

gateway::WebhookEvent delivery(const std::string& id, const std::string& charge, long long cents) {
    return {id, "PAYMENT_RECEIVED", gateway::PaymentInfo{charge, "RECEIVED", cents, "p_" + charge}};
}

void seed(Store& store) {
    ASSERT_TRUE(init_secrets());
    ASSERT_TRUE(store.start_round(session(), kT0));
    std::string round = store.current_round(kT0).round->id;
    store.create_payment(NewPayment{"p_c1", "c1", round, kT0, "Fulano", "left", 1000, std::nullopt, false});
    store.save_token(sha256_hex("t"), "op@example.com", kT0 + kMinute);
}

std::string fresh_file() {
    static int made = 0;
    std::string path =
        testing::TempDir() + "/voxa-backend-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

struct ReadCase {
    std::string name;
    std::function<void(Store&)> read;  // checks what it read
};

void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class SqliteReadTest : public testing::TestWithParam<ReadCase> {};

// The writer is inside a transaction, stuck behind another connection's write lock, as it would
// be behind a commit's fsync; reads answer from the last commit meanwhile.
TEST_P(SqliteReadTest, AnswersWhileTheWriterIsInsideATransaction) {
    std::string path = fresh_file();
    SqliteStore store(path, {100, true});
    seed(store);
    sqlite::Database other(path);
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO customers(cpf_hash, customer_id) VALUES('h', 'c')");
    auto confirming =
        std::async(std::launch::async, [&] { return store.confirm_payment(delivery("e1", "c1", 1000), kT0 + 1); });
    std::this_thread::sleep_for(200ms);  // the confirmation is waiting for the lock by now
    GetParam().read(store);
    bool writer_still_waiting = confirming.wait_for(0s) == std::future_status::timeout;
    other.exec("ROLLBACK");
    EXPECT_TRUE(writer_still_waiting) << "the read waited for the writer";
    EXPECT_EQ(confirming.get().action, WebhookAction::confirm);
    EXPECT_EQ(store.payment_status("p_c1"), "confirmed");  // a read after the commit sees it
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SqliteReadTest,
    testing::Values(ReadCase{"payment_status", [](Store& s) { EXPECT_EQ(s.payment_status("p_c1"), "pending"); }},
                    ReadCase{"token_check", [](Store& s) { EXPECT_TRUE(s.token_valid(sha256_hex("t"), kT0)); }},
                    ReadCase{"current_round", [](Store& s) { EXPECT_TRUE(s.current_round(kT0 + 1).live()); }},
                    ReadCase{"stream_replay",
                             [](Store& s) { EXPECT_TRUE(s.stream_start(0, kT0 + 1).replay.empty()); }}),
    row_name);

long long sqlite_number(const std::string& path, const char* query) {
    sqlite::Database db(path);
    auto statement = db.prepare(query);
    return statement.step() ? statement.integer(0) : -1;
}

// A file written before the replay index existed gets it on opening, and keeps its data.
TEST(SqliteSchemaTest, AnOlderFileIsBroughtUpToDateAndANewerOneRefused) {
    std::string path = fresh_file();
    {
        SqliteStore store(path, {});
        seed(store);
    }
    {
        sqlite::Database db(path);
        db.exec("DROP INDEX events_votes_by_round; PRAGMA user_version=1");
    }
    {
        SqliteStore again(path, {});
        EXPECT_TRUE(again.current_round(kT0).live());
        EXPECT_EQ(again.payment_status("p_c1"), "pending");
    }
    EXPECT_EQ(sqlite_number(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'events_votes_by_round'"), 1);
    EXPECT_EQ(sqlite_number(path, "PRAGMA user_version"), 2);
    {
        sqlite::Database db(path);
        db.exec("PRAGMA user_version=99");
    }
    EXPECT_THROW(SqliteStore(path, {}), NewerSchema);
}

struct KillCase {
    std::string name;
    std::string lock;     // taken by another session so the store's statement waits
    std::string waiting;  // how pg_stat_activity shows the store's waiting statement
    std::function<void(Store&)> act;
    bool sent_again;           // whether the work may be sent once more on a new connection
    std::string status_after;  // of p_c1 once everything settled
};

void PrintTo(const KillCase& row, std::ostream* out) { *out << row.name; }

class PostgresRetryTest : public testing::TestWithParam<KillCase> {};

// The backend of a session waiting on a lock whose query looks like `pattern`, other than `not_pid`.
int waiting_backend(const std::string& url, const std::string& pattern, int not_pid) {
    pqxx::connection watch(url);
    for (int tries = 0; tries < 500; ++tries) {
        pqxx::nontransaction tx(watch);
        auto rows = tx.exec_params(
            "SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE $1 AND pid <> $2", pattern,
            not_pid);
        if (!rows.empty()) return rows[0][0].as<int>();
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// The store's connection is killed while its statement waits: a statement that commits on its
// own may have run, so it is not sent again; a transaction that did not commit is.
TEST_P(PostgresRetryTest, ABrokenConnectionRepeatsOnlyWorkThatCannotHaveCommitted) {
    const KillCase& c = GetParam();
    std::string url = testing_postgres::fresh_database();
    PostgresStore store(url, {100, 2});
    seed(store);
    pqxx::connection holder(url);
    auto hold = std::make_unique<pqxx::work>(holder);
    hold->exec(c.lock);
    auto acting = std::async(std::launch::async, [&] { c.act(store); });
    int first = waiting_backend(url, c.waiting, 0);
    ASSERT_NE(first, 0) << "the store's statement never waited";
    {
        pqxx::connection killer(url);
        pqxx::nontransaction tx(killer);
        tx.exec_params("SELECT pg_terminate_backend($1)", first);
    }
    if (c.sent_again) {
        EXPECT_NE(waiting_backend(url, c.waiting, first), 0) << "the transaction was not tried again";
        hold->commit();
        EXPECT_NO_THROW(acting.get());
    } else {
        bool gave_up = acting.wait_for(10s) == std::future_status::ready;
        hold->commit();
        EXPECT_TRUE(gave_up) << "the statement was sent again";
        EXPECT_THROW(acting.get(), postgres::Unavailable);
    }
    hold.reset();
    EXPECT_EQ(store.payment_status("p_c1"), c.status_after);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, PostgresRetryTest,
    testing::Values(KillCase{"single_write", "SELECT 1 FROM payments WHERE id = 'p_c1' FOR UPDATE",
                             "UPDATE payments SET status%",
                             [](Store& s) { s.move_payment("p_c1", "pending", "expired"); }, false, "pending"},
                    KillCase{"confirmation_transaction",
                             "SELECT pg_advisory_xact_lock(" + std::to_string(postgres::kEventOrderLock) + ")",
                             "SELECT pg_advisory_xact_lock%",
                             [](Store& s) {
                                 EXPECT_EQ(s.confirm_payment(delivery("e1", "c1", 1000), kT0 + 1).action,
                                           WebhookAction::confirm);
                                 EXPECT_EQ(s.current_round(kT0 + 1).score.left, 10);
                             },
                             true, "confirmed"}),
    row_name);

}  // namespace
}  // namespace voxa_plena::server
