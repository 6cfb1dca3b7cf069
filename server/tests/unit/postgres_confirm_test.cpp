// Lots of webhook confirmations on PostgreSQL: the same outcomes as SQLite gives the same lot, one
// wake-up of the event feeds per lot, and each payment credited once when two instances confirm
// the same deliveries at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <pqxx/pqxx>
#include <thread>

#include "postgres_store.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"
#include "test_postgres.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;

constexpr long long kT0 = 1'700'000'000'000;
constexpr long long kMinute = 60'000;
constexpr int kPayments = 120;

gateway::WebhookEvent delivery(const std::string& id, const std::string& charge, long long cents,
                               const std::string& event = "PAYMENT_RECEIVED") {
    return {id, event, gateway::PaymentInfo{charge, "RECEIVED", cents, "p_" + charge}};
}

void pay(Store& store, const std::string& charge, const std::string& voxa, long long cents) {
    std::string round = store.current_round(kT0).round->id;
    store.create_payment({"p_" + charge, charge, round, kT0, "Fulano de Tal", voxa, cents, "hash", false});
}

// A round with payments c0..c{count-1}, 500 cents each, on the three sides in turn.
void seed(Store& store, int count) {
    ASSERT_TRUE(store.start_round({"22", "13", 7 * kMinute, false}, kT0));
    static const char* const sides[] = {"left", "right", "nulo"};
    for (int i = 0; i < count; ++i) pay(store, "c" + std::to_string(i), sides[i % 3], 500);
}

std::string sqlite_file() {
    std::string path = testing::TempDir() + "/voxa-lot-" + std::to_string(::getpid()) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

class PostgresLotTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_secrets()); }
    std::string url = testing_postgres::fresh_database();
};

// Every rule a lot can meet, in one lot: a repeat of an id within it, another id for a payment
// the lot already confirmed, a wrong amount then the right one, an unknown charge, an event that
// is not a payment, and a mismatch that stays. SQLite's one-by-one rules are the reference.
TEST_F(PostgresLotTest, ALotEndsAsSqliteEndsTheSameLot) {
    const std::vector<gateway::WebhookEvent> lot{
        delivery("e1", "c0", 500),
        delivery("e1", "c0", 500),
        delivery("e2", "c0", 500, "PAYMENT_CONFIRMED"),
        delivery("e3", "c1", 499),
        delivery("e4", "c1", 500),
        delivery("e5", "zz", 500),
        delivery("e6", "c2", 500, "PAYMENT_OVERDUE"),
        delivery("", "c2", 500),
        delivery("e7", "c3", 501),
        delivery("e8", "c4", 500),
    };
    SqliteStore sqlite(sqlite_file(), SqliteOptions{100, false});
    PostgresStore postgres(url, {100, 2});
    std::vector<std::vector<ConfirmOutcome>> outcomes;
    for (Store* store : std::initializer_list<Store*>{&sqlite, &postgres}) {
        seed(*store, 5);
        outcomes.push_back(store->confirm_payments(lot, kT0 + 5));
    }
    ASSERT_EQ(outcomes[1].size(), lot.size());
    for (size_t i = 0; i < lot.size(); ++i) {
        EXPECT_EQ(outcomes[1][i].action, outcomes[0][i].action) << "delivery " << i;
        EXPECT_EQ(outcomes[1][i].payment_id, outcomes[0][i].payment_id) << "delivery " << i;
        ASSERT_EQ(outcomes[1][i].change.events.size(), outcomes[0][i].change.events.size()) << "delivery " << i;
        if (!outcomes[1][i].change.events.empty()) {
            EXPECT_EQ(outcomes[1][i].change.events[0].data, outcomes[0][i].change.events[0].data);
        }
    }
    // The stored votes are numbered in the lot's order.
    EXPECT_LT(outcomes[1][0].change.events[0].id, outcomes[1][4].change.events[0].id);
    EXPECT_LT(outcomes[1][4].change.events[0].id, outcomes[1][7].change.events[0].id);
    for (int i = 0; i < 5; ++i) {
        std::string id = "p_c" + std::to_string(i);
        EXPECT_EQ(postgres.payment_status(id), sqlite.payment_status(id)) << id;
    }
    RoundRecord stored = postgres.list_rounds(kT0, 1)[0].first;
    RoundRecord reference = sqlite.list_rounds(kT0, 1)[0].first;
    EXPECT_EQ(stored.score.left, reference.score.left);
    EXPECT_EQ(stored.score.right, reference.score.right);
    EXPECT_EQ(stored.score.nulo, reference.score.nulo);
    EXPECT_EQ(stored.amount_cents, reference.amount_cents);
    EXPECT_EQ(stored.amount_cents, 2000);
}

// Every instance's feed reads all events after the last it has whenever woken, so one
// notification serves the lot; one per vote would wake every feed hundreds of times a lot.
TEST_F(PostgresLotTest, ALotWakesTheFeedsOnce) {
    PostgresStore store(url, {100, 2});
    seed(store, 30);
    pqxx::connection listener(url);
    struct Woken final : pqxx::notification_receiver {
        using pqxx::notification_receiver::notification_receiver;
        void operator()(const std::string& payload, int) override { payloads.push_back(payload); }
        std::vector<std::string> payloads;
    } woken(listener, postgres::kEventChannel);
    std::vector<gateway::WebhookEvent> lot;
    lot.reserve(30);
    for (int i = 0; i < 30; ++i) lot.push_back(delivery("e" + std::to_string(i), "c" + std::to_string(i), 500));
    auto outcomes = store.confirm_payments(lot, kT0 + 5);
    // Until a quiet moment: notifications sent at the commit are already on their way.
    while (listener.await_notification(0, 300000) > 0) {}
    const auto& payloads = woken.payloads;
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], std::to_string(outcomes.back().change.events.back().id));
}

// Two instances handed the same deliveries (and a second id for each payment) at once, in lots
// of different sizes: each payment counts once, with one stored vote.
TEST_F(PostgresLotTest, TwoInstancesConfirmingTheSameLotsCreditEachPaymentOnce) {
    PostgresStore first(url, {100, 2});
    PostgresStore second(url, {100, 2});
    seed(first, kPayments);
    auto confirm_all = [](Store& store, const std::string& prefix, int lot_size) {
        for (int start = 0; start < kPayments; start += lot_size) {
            std::vector<gateway::WebhookEvent> lot;
            for (int i = start; i < std::min(start + lot_size, kPayments); ++i) {
                lot.push_back(delivery(prefix + std::to_string(i), "c" + std::to_string(i), 500));
            }
            store.confirm_payments(lot, kT0 + 5);
        }
    };
    auto a = std::async(std::launch::async, [&] { confirm_all(first, "e", 7); });
    auto b = std::async(std::launch::async, [&] { confirm_all(second, "e", 13); });
    auto c = std::async(std::launch::async, [&] { confirm_all(second, "other-", 50); });
    a.get();
    b.get();
    c.get();
    RoundRecord round = first.list_rounds(kT0, 1)[0].first;
    EXPECT_EQ(round.score.left + round.score.right + round.score.nulo, kPayments * 5);
    EXPECT_EQ(round.amount_cents, kPayments * 500);
    pqxx::connection check(url);
    pqxx::nontransaction tx(check);
    EXPECT_EQ(tx.exec1("SELECT count(*) FROM events WHERE kind = 'vote'")[0].as<int>(), kPayments);
    EXPECT_EQ(tx.exec1("SELECT count(*) FROM payments WHERE status = 'confirmed'")[0].as<int>(), kPayments);
}

// Commits wait for a standby that never answers (a stand-in for a slow disk) from when this is
// made until it goes, in sessions that ask for durable commits; the test cluster's other
// sessions commit without waiting, as it is set up, and go on as before.
class StandbyWait {
public:
    StandbyWait() : admin_(testing_postgres::cluster()) { set("'voxa_nobody'"); }
    ~StandbyWait() { set("''"); }
    StandbyWait(const StandbyWait&) = delete;
    StandbyWait& operator=(const StandbyWait&) = delete;

private:
    void set(const std::string& names) {
        pqxx::nontransaction tx(admin_);
        tx.exec("ALTER SYSTEM SET synchronous_standby_names = " + names);
        tx.exec("SELECT pg_reload_conf()");
    }
    pqxx::connection admin_;
};

// Backends of the watched database waiting on `event` (SyncRep: a commit waiting to be made durable).
int waiting_on(pqxx::connection& watch, const std::string& event) {
    pqxx::nontransaction tx(watch);
    return tx
        .exec1("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event = " +
               tx.quote(event))[0]
        .as<int>();
}

// The order lock is free once a lot is committed, while the commit is still being made durable:
// another instance's lot is not held up behind the first one's disk.
TEST_F(PostgresLotTest, AnInstanceConfirmsWhileAnotherOnesCommitIsMadeDurable) {
    {
        pqxx::connection admin(testing_postgres::cluster());
        pqxx::nontransaction(admin).exec("ALTER DATABASE " + url.substr(url.rfind('/') + 1) +
                                         " SET synchronous_commit = on");
    }
    PostgresStore first(url, {100, 2});
    PostgresStore second(url, {100, 2});
    seed(first, 2);
    pqxx::connection watch(url);
    pqxx::connection probe_connection(url);
    // Declared before the standby wait: they finish only once it is gone.
    std::future<void> probe;
    std::future<std::vector<ConfirmOutcome>> a, b;
    {
        StandbyWait slow_disk;
        // The setting reaches the server's processes a moment after the reload: a durable commit
        // of the test's own that waits shows it has.
        for (int tries = 0; tries < 100; ++tries) {
            probe = std::async(std::launch::async, [&] {
                pqxx::nontransaction(probe_connection).exec("SELECT pg_logical_emit_message(true, 'probe', '')");
            });
            if (probe.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout) break;
        }
        ASSERT_EQ(waiting_on(watch, "SyncRep"), 1) << "commits never waited for the standby";
        a = std::async(std::launch::async,
                       [&] { return first.confirm_payments({delivery("e0", "c0", 500)}, kT0 + 5); });
        bool both = false;
        for (int tries = 0; tries < 1500 && !both; ++tries) {
            if (tries == 20) {
                b = std::async(std::launch::async,
                               [&] { return second.confirm_payments({delivery("e1", "c1", 500)}, kT0 + 5); });
            }
            both = waiting_on(watch, "SyncRep") == 3;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Neither answers before its commit is as durable as the database is set to make it.
        EXPECT_EQ(a.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        EXPECT_TRUE(both) << "the second lot waited on the first one's commit; on a lock: "
                          << waiting_on(watch, "advisory");
    }
    // Durable at last, both answer as confirmed and both count.
    EXPECT_EQ(a.get().front().action, WebhookAction::confirm);
    EXPECT_EQ(b.get().front().action, WebhookAction::confirm);
    Score score = first.current_round(kT0 + 5).score;
    EXPECT_EQ(score.left + score.right, 10);
}

}  // namespace
}  // namespace voxa_plena::server
