// The same cases against both stores: SQLite in a file of its own, PostgreSQL in a fresh database.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "param_name.hpp"
#include "postgres_store.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"
#include "test_postgres.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;
using nlohmann::json;

// Fixed base time in milliseconds; every time in these tests is an offset from it, and kMinute is
// one minute in the same unit.
constexpr long long kT0 = 1'700'000'000'000;
constexpr long long kMinute = 60'000;

// Duration is given in minutes and stored in milliseconds; the default is a seven-minute round
// that does not loop.
SessionSettings session(long long minutes = 7, bool loop = false) { return {"22", "13", minutes * kMinute, loop}; }

enum class Kind { sqlite, postgres };

std::string kind_name(Kind kind) { return kind == Kind::sqlite ? "sqlite" : "postgres"; }

// Each call gives a new path, unique per process and per call. It removes any leftover database,
// WAL and shared-memory files so SQLite starts empty.
std::string fresh_file(const std::string& stem) {
    static int made = 0;
    std::string path =
        testing::TempDir() + "/" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

// Every store starts empty: SQLite on a new file, PostgreSQL on a fresh database from the test
// helper.
std::unique_ptr<Store> open_store(Kind kind) {
    if (kind == Kind::sqlite) return std::make_unique<SqliteStore>(fresh_file("voxa-store"), SqliteOptions{100, false});
    return std::make_unique<PostgresStore>(testing_postgres::fresh_database(), PostgresOptions{100, 4});
}

// Holds the store under test and builders for payments and deliveries used by both fixtures; open
// must run first, since every helper goes through store.
class StoreBase {
protected:
    std::unique_ptr<Store> store;

    // ASSERT in a void function only returns early, leaving store null; gtest then skips the test
    // body because SetUp failed.
    void open(Kind kind) {
        ASSERT_TRUE(init_secrets());
        store = open_store(kind);
    }

    // Needs a round on air at kT0; without one the empty optional round is dereferenced.
    std::string round_id() { return store->current_round(kT0).round->id; }

    // The payment id is "p_" plus the charge id, the same reference delivery builds, so a delivery
    // for charge c1 refers to payment p_c1.
    std::string pay(const std::string& charge, const std::string& voxa, long long cents, long long at = kT0) {
        NewPayment payment{"p_" + charge, charge, round_id(), at, "Fulano de Tal", voxa, cents, "hash", false};
        store->create_payment(payment);
        return payment.id;
    }

    // Defaults to a received event with gateway status RECEIVED; cents is the amount the gateway
    // reports, which is compared with the payment's own.
    static gateway::WebhookEvent delivery(const std::string& id, const std::string& charge, long long cents,
                                          const std::string& event = "PAYMENT_RECEIVED",
                                          const std::string& status = "RECEIVED") {
        return {id, event, gateway::PaymentInfo{charge, status, cents, "p_" + charge}};
    }
};

// Every TEST_P on this fixture runs once per backend, named with the suffix sqlite or postgres.
class StoreTest : public StoreBase, public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { open(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values(Kind::sqlite, Kind::postgres),
                         [](const auto& row) { return kind_name(row.param); });

TEST_P(StoreTest, StartingTwiceWhileOnAirIsRefused) {
    ASSERT_TRUE(store->start_round(session(), kT0));
    auto again = store->start_round(session(), kT0 + 1000);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "já existe uma sessão no ar");
    // At kT0 + 7 minutes the seven-minute round from kT0 has run out, so this start is accepted.
    EXPECT_TRUE(store->start_round(session(), kT0 + 7 * kMinute));  // time ran out: a new one may start
}

TEST_P(StoreTest, WithoutARoundTheRoundVerbsSayNoRoundIsOpen) {
    EXPECT_EQ(store->retime_round(session(), kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store->close_round(kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store->set_loop(true, kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store->continue_round(session(), kT0).error(), "nenhuma sessão para continuar");
    EXPECT_FALSE(store->current_round(kT0).round);
    EXPECT_TRUE(store->list_rounds(kT0, 10).empty());
}

// The restart ends the one-minute round at kT0 + 1000, so the confirmation after it is late and
// the new round's right score stays 0.
TEST_P(StoreTest, LatePaymentIsNeverCountedIntoTheNextRound) {
    ASSERT_TRUE(store->start_round(session(1), kT0));
    pay("c1", "right", 700);
    ASSERT_TRUE(store->restart_round(session(), kT0 + 1000));
    auto outcome = store->confirm_payment(delivery("e1", "c1", 700), kT0 + 2000);
    EXPECT_EQ(outcome.action, WebhookAction::confirm_late);
    EXPECT_EQ(store->current_round(kT0 + 2000).score.right, 0);
    auto payments = store->list_payments(std::nullopt, 10);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].status, "late");
}

// A vote is 100 cents: 500 gives left 5 and 900 gives nulo 9. Continue opens a new round id with
// the new duration and keeps the score; restart opens a third with zero.
TEST_P(StoreTest, ContinueKeepsTheScoreAndRestartClearsIt) {
    ASSERT_TRUE(store->start_round(session(), kT0));
    pay("c1", "left", 500);
    pay("c2", "nulo", 900);
    store->confirm_payment(delivery("e1", "c1", 500), kT0 + 10);
    store->confirm_payment(delivery("e2", "c2", 900), kT0 + 10);
    std::string first = round_id();
    ASSERT_TRUE(store->continue_round(session(3), kT0 + 100));
    RoundView continued = store->current_round(kT0 + 100);
    EXPECT_NE(continued.round->id, first);
    EXPECT_EQ(continued.score.left, 5);
    EXPECT_EQ(continued.score.nulo, 9);
    EXPECT_EQ(continued.round->duration_ms, 3 * kMinute);
    ASSERT_TRUE(store->restart_round(session(), kT0 + 200));
    EXPECT_EQ(store->current_round(kT0 + 200).score.left, 0);
    // Rounds come newest first, so index 2 is the first round: ended, with 500 + 900 = 1400 cents.
    auto rounds = store->list_rounds(kT0 + 200, 10);
    ASSERT_EQ(rounds.size(), 3u);
    EXPECT_EQ(rounds[2].first.id, first);
    EXPECT_EQ(rounds[2].first.status, "ended");
    EXPECT_EQ(rounds[2].first.amount_cents, 1400);
    EXPECT_EQ(rounds[2].second, 0);
}

// The second argument of advance_clock is the wait before a looping round starts again.
TEST_P(StoreTest, ClockEndsTheRoundThenLoopStartsTheNextAfterTheExposure) {
    ASSERT_TRUE(store->start_round(session(1, true), kT0));
    std::string first = round_id();
    // One millisecond before the end nothing is emitted; at the end, one event with a null round.
    EXPECT_TRUE(store->advance_clock(kT0 + kMinute - 1, 20000).events.empty());
    auto end = store->advance_clock(kT0 + kMinute, 20000);
    ASSERT_EQ(end.events.size(), 1u);
    EXPECT_TRUE(json::parse(end.events[0].data)["round"].is_null());
    // 19999 ms after the end nothing starts; at 20000 the next round starts with a full minute
    // left and a larger event id.
    EXPECT_TRUE(store->advance_clock(kT0 + kMinute + 19999, 20000).events.empty());
    auto next = store->advance_clock(kT0 + kMinute + 20000, 20000);
    ASSERT_EQ(next.events.size(), 1u);
    json event = json::parse(next.events[0].data);
    EXPECT_NE(event["round"]["id"], first);
    EXPECT_EQ(event["remainingMs"], kMinute);
    EXPECT_TRUE(store->current_round(kT0 + kMinute + 20000).round->loop);
    EXPECT_GT(next.events[0].id, end.events[0].id);
}

// After close, advancing ten minutes emits nothing and no round appears, even though loop was on.
TEST_P(StoreTest, ClosingLeavesNoRoundAndAClosedRoundDoesNotLoop) {
    ASSERT_TRUE(store->start_round(session(1, true), kT0));
    ASSERT_TRUE(store->continue_round(session(1, true), kT0 + 1000));
    ASSERT_TRUE(store->close_round(kT0 + 2000));
    EXPECT_FALSE(store->current_round(kT0 + 2000).round);
    EXPECT_EQ(store->close_round(kT0 + 3000).error(), "nenhuma rodada aberta");
    EXPECT_TRUE(store->advance_clock(kT0 + 10 * kMinute, 20000).events.empty());
    EXPECT_FALSE(store->current_round(kT0 + 10 * kMinute).round);
}

TEST_P(StoreTest, RetimeAndLoopChangeTheRoundOnAir) {
    ASSERT_TRUE(store->start_round(session(7), kT0));
    // Retimed one minute in to fifteen minutes, 15 − 1 = 14 minutes remain.
    auto change = store->retime_round(session(15, true), kT0 + kMinute);
    ASSERT_TRUE(change);
    EXPECT_EQ(json::parse(change.value().events[0].data)["remainingMs"], 14 * kMinute);
    EXPECT_TRUE(store->current_round(kT0 + kMinute).round->loop);
    ASSERT_TRUE(store->set_loop(false, kT0 + kMinute));
    EXPECT_FALSE(store->current_round(kT0 + kMinute).round->loop);
}

// seen is the first vote event's id; the last one is the newest event.
TEST_P(StoreTest, ReconnectingStreamGetsTheScoreWithoutTheVotesItIsReplayed) {
    ASSERT_TRUE(store->start_round(session(), kT0));
    pay("c1", "left", 500);
    pay("c2", "right", 800);
    pay("c3", "left", 600);
    long long seen = store->confirm_payment(delivery("e1", "c1", 500), kT0 + 1).change.events[0].id;
    store->confirm_payment(delivery("e2", "c2", 800), kT0 + 2);
    long long last = store->confirm_payment(delivery("e3", "c3", 600), kT0 + 3).change.events[0].id;

    // Resuming after seen replays the two later vote events, p_c2 first. The round event's score
    // leaves those replayed votes out: left 5 from c1 only, right 0.
    StreamStart start = store->stream_start(seen, kT0 + 4);
    EXPECT_EQ(start.round_event.id, last);
    ASSERT_EQ(start.replay.size(), 2u);
    EXPECT_EQ(json::parse(start.replay[0].data)["paymentId"], "p_c2");
    json score = json::parse(start.round_event.data)["score"];
    EXPECT_EQ(score, (json{{"left", 5}, {"right", 0}, {"nulo", 0}}));

    // Without a last id there is no replay and the score is complete: left 5 + 6 = 11.
    StreamStart fresh = store->stream_start(std::nullopt, kT0 + 4);
    EXPECT_TRUE(fresh.replay.empty());
    EXPECT_EQ(fresh.round_event.id, last);
    EXPECT_EQ(json::parse(fresh.round_event.data)["score"]["left"], 11);
}

// The limit is three attempts per 60000 ms for each address. The fourth at +10 is refused and
// another address is unaffected. At +60003 the attempts at +0 to +2 have left the window.
TEST_P(StoreTest, LoginAttemptsAreLimitedPerAddressWithinTheWindow) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->note_login_attempt("10.0.0.1", kT0 + i, 60000, 3));
    EXPECT_FALSE(store->note_login_attempt("10.0.0.1", kT0 + 10, 60000, 3));
    EXPECT_TRUE(store->note_login_attempt("10.0.0.2", kT0 + 10, 60000, 3));
    EXPECT_TRUE(store->note_login_attempt("10.0.0.1", kT0 + 60003, 60000, 3));
}

// Forgetting clears only the first address: it gets three new attempts before a refusal, while the
// second address stays refused.
TEST_P(StoreTest, ASuccessfulSignInClearsOnlyItsOwnAddressesAttempts) {
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->note_login_attempt(address, kT0 + i, 60000, 3));
    }
    store->forget_login_attempts("10.0.0.1");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->note_login_attempt("10.0.0.1", kT0 + 10 + i, 60000, 3));
    EXPECT_FALSE(store->note_login_attempt("10.0.0.1", kT0 + 20, 60000, 3));
    EXPECT_FALSE(store->note_login_attempt("10.0.0.2", kT0 + 20, 60000, 3));
}

// Attempts at 0, 1000 and 2000; the oldest leaves the window at 60000, so at 5000 the wait is
// 60000 − 5000 = 55000, and an address with no attempts waits 0.
TEST_P(StoreTest, LoginRefusalSaysWhenTheOldestCountedAttemptLeavesTheWindow) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->note_login_attempt("10.0.0.1", kT0 + i * 1000, 60000, 3));
    ASSERT_FALSE(store->note_login_attempt("10.0.0.1", kT0 + 5000, 60000, 3));
    EXPECT_EQ(store->login_blocked_for("10.0.0.1", kT0 + 5000, 60000, 3), 55000);
    EXPECT_EQ(store->login_blocked_for("10.0.0.2", kT0 + 5000, 60000, 3), 0);
}

// A token is valid strictly before its expiry: at +999 yes, at +1000 no, and an unknown hash
// never.
TEST_P(StoreTest, TokensExpireAndPruningDropsOnlyWhatIsOld) {
    store->save_token(sha256_hex("t"), "op@example.com", kT0 + 1000);
    store->save_token(sha256_hex("v"), "op@example.com", kT0 + kMinute);
    EXPECT_TRUE(store->token_valid(sha256_hex("t"), kT0 + 999));
    EXPECT_FALSE(store->token_valid(sha256_hex("t"), kT0 + 1000));
    EXPECT_FALSE(store->token_valid(sha256_hex("u"), kT0));
    ASSERT_TRUE(store->note_login_attempt("10.0.0.1", kT0, 60000, 1));
    // Checked at kT0, where time alone would still accept it, the token expired at +1000 is
    // refused, so pruning at +2000 deleted it; the token expiring at +1 minute stays.
    store->prune(kT0 + 2000);
    EXPECT_FALSE(store->token_valid(sha256_hex("t"), kT0));
    EXPECT_TRUE(store->token_valid(sha256_hex("v"), kT0));
    // With a 48-hour window and a limit of 1, the attempt at kT0 survives the prune at +2000.
    // After a prune more than a day later it is gone and the next attempt is admitted.
    EXPECT_FALSE(store->note_login_attempt("10.0.0.1", kT0 + 3000, kMinute * 60 * 48, 1));  // a day is kept
    store->prune(kT0 + 86'400'001);
    EXPECT_TRUE(store->note_login_attempt("10.0.0.1", kT0 + 86'400'002, kMinute * 60 * 48, 1));
}

// The set_loop calls only toggle the flag and emit nothing, so the only events are the ones
// counted below.
TEST_P(StoreTest, PruningKeepsTwiceTheReplayWindowOfEvents) {
    ASSERT_TRUE(store->start_round(session(), kT0));
    for (int i = 0; i < 230; ++i) ASSERT_TRUE(store->set_loop(i % 2 == 0, kT0));  // no events
    long long first = 0;
    for (int i = 0; i < 210; ++i) {
        pay("c" + std::to_string(i), "left", 100);
        auto outcome = store->confirm_payment(delivery("e" + std::to_string(i), "c" + std::to_string(i), 100), kT0);
        if (i == 0) first = outcome.change.events[0].id;
    }
    // The 11 oldest are dropped: replay from before the first vote is capped at 100, and after
    // first + 9 it begins at first + 10, now the oldest vote kept.
    store->prune(kT0);
    // The window is 100 here: of the 211 events the newest 200 stay.
    EXPECT_EQ(store->stream_start(first - 1, kT0).replay.size(), 100u);
    EXPECT_EQ(store->stream_start(first + 9, kT0).replay.front().id, first + 10);
}

// Revoking drops one token; a new password drops the account's other tokens but not another
// account's.
TEST_P(StoreTest, ANewPasswordRevokesEveryTokenOfThatAccountOnly) {
    store->set_admin_password("op@example.com", "hash1");
    EXPECT_EQ(store->admin_password_hash("op@example.com"), "hash1");
    EXPECT_EQ(store->admin_password_hash("outra@example.com"), std::nullopt);
    store->save_token(sha256_hex("a"), "op@example.com", kT0 + kMinute);
    store->save_token(sha256_hex("b"), "op@example.com", kT0 + kMinute);
    store->save_token(sha256_hex("c"), "outra@example.com", kT0 + kMinute);
    store->revoke_token(sha256_hex("a"));
    EXPECT_FALSE(store->token_valid(sha256_hex("a"), kT0));
    EXPECT_TRUE(store->token_valid(sha256_hex("b"), kT0));
    store->set_admin_password("op@example.com", "hash2");
    EXPECT_EQ(store->admin_password_hash("op@example.com"), "hash2");
    EXPECT_FALSE(store->token_valid(sha256_hex("b"), kT0));
    EXPECT_TRUE(store->token_valid(sha256_hex("c"), kT0));
}

// Remembering the same hash again replaces its customer.
TEST_P(StoreTest, CustomersAreRememberedAndReplaced) {
    EXPECT_EQ(store->customer_for("h1"), std::nullopt);
    store->remember_customer("h1", "cus_1");
    store->remember_customer("h1", "cus_2");
    EXPECT_EQ(store->customer_for("h1"), "cus_2");
}

// More pending payments than one read: a walk from the start, batch after batch, sees each once,
// oldest first, ties in creation time broken by id. Test payments are never checked.
TEST_P(StoreTest, PendingPaymentsAreWalkedOldestFirstWithACursor) {
    ASSERT_TRUE(store->start_round(session(30), kT0));
    // Created in pairs: c0 and c1 at kT0, c2 and c3 at +1000, c4 and c5 at +2000, c6 at +3000.
    for (int i = 0; i < 7; ++i) pay("c" + std::to_string(i), "left", 500, kT0 + (i / 2) * 1000);
    // The last field marks a test payment, which the walk never returns; p_c3 is skipped once it
    // is confirmed.
    store->create_payment(NewPayment{"p_test", "ct", round_id(), kT0, "Teste", "left", 500, std::nullopt, true});
    ASSERT_TRUE(store->move_payment("p_c3", "pending", "confirmed"));
    std::vector<std::string> seen;
    PendingCursor cursor;
    for (int read = 0; read < 10; ++read) {
        auto batch = store->pending_payments(cursor, kT0 + kMinute, 2);
        if (batch.empty()) break;
        for (const auto& payment : batch) seen.push_back(payment.id);
        // The next read resumes after the last row's (created_at, id), so rows with equal times
        // are neither repeated nor lost.
        cursor = PendingCursor{batch.back().created_at, batch.back().id};
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"p_c0", "p_c1", "p_c2", "p_c4", "p_c5", "p_c6"}));
    // Bound kT0 + 999 admits only c0 and c1.
    auto early = store->pending_payments(PendingCursor{}, kT0 + 999, 10);
    EXPECT_EQ(early.size(), 2u);  // created after the bound: not yet
}

// Checkouts in flight write at the same moment and share commits; a bad row fails alone.
TEST_P(StoreTest, CheckoutRowsWrittenFromManyThreadsAtOnceAreAllKeptAndADuplicateFailsAlone) {
    // Twenty-four threads each store a customer and then a payment.
    ASSERT_TRUE(store->start_round(session(30), kT0));
    const std::string round = round_id();
    constexpr int kCheckouts = 24;
    std::atomic<int> failed = 0;
    std::vector<std::thread> checkouts;
    for (int i = 0; i < kCheckouts; ++i) {
        checkouts.emplace_back([&, i] {
            // The last thread reuses payment id p_0, so exactly one create throws, while the other
            // 23 payments and their customers remain.
            const std::string n = std::to_string(i == kCheckouts - 1 ? 0 : i);  // the last repeats the first id
            try {
                store->remember_customer("hash" + std::to_string(i), "cus_" + std::to_string(i));
                store->create_payment(
                    NewPayment{"p_" + n, "c" + std::to_string(i), round, kT0, "Fulano", "left", 500, "hash", false});
            } catch (const std::exception&) {
                ++failed;
            }
        });
    }
    for (auto& checkout : checkouts) checkout.join();
    EXPECT_EQ(failed, 1);
    for (int i = 0; i < kCheckouts - 1; ++i) {
        EXPECT_EQ(store->payment_status("p_" + std::to_string(i)), "pending") << i;
        EXPECT_EQ(store->customer_for("hash" + std::to_string(i)), "cus_" + std::to_string(i)) << i;
    }
}

// Newest first; payments made in the same millisecond in the order they were made, newest first.
TEST_P(StoreTest, PaymentListsAreNewestFirstAndFilterByRound) {
    // b then a at kT0 in the first round, c at kT0 + 10 in the next. Newest first gives c, then a
    // before b because a was made later in the same millisecond.
    ASSERT_TRUE(store->start_round(session(), kT0));
    pay("b", "left", 500);
    pay("a", "right", 700);
    std::string first = round_id();
    ASSERT_TRUE(store->restart_round(session(), kT0 + 10));
    pay("c", "nulo", 900, kT0 + 10);
    auto ids = [](const std::vector<PaymentRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.id);
        return out;
    };
    EXPECT_EQ(ids(store->list_payments(std::nullopt, 10)), (std::vector<std::string>{"p_c", "p_a", "p_b"}));
    EXPECT_EQ(ids(store->list_payments(first, 10)), (std::vector<std::string>{"p_a", "p_b"}));
    EXPECT_EQ(ids(store->list_payments(std::nullopt, 1)), std::vector<std::string>{"p_c"});
    PaymentRow row = store->list_payments(first, 1)[0];
    EXPECT_EQ(row.round_id, first);
    EXPECT_EQ(row.voxa, "right");
    // 700 cents are 7 votes.
    EXPECT_EQ(row.votes, 7);
    EXPECT_EQ(row.status, "pending");
    EXPECT_FALSE(row.test);
}

// Both payments are confirmed after the one-minute round ended, so both are late.
TEST_P(StoreTest, LatePaymentsMoveThroughTheRefundStatusesOnce) {
    ASSERT_TRUE(store->start_round(session(1), kT0));
    pay("c1", "left", 900);
    pay("c2", "left", 700);
    for (const char* charge : {"c1", "c2"}) {
        ASSERT_EQ(store
                      ->confirm_payment(delivery(std::string("e_") + charge, charge, charge[1] == '1' ? 900 : 700),
                                        kT0 + kMinute + 1)
                      .action,
                  WebhookAction::confirm_late);
    }
    // With false nothing is listed while both are late; with true both are.
    EXPECT_TRUE(store->refunds_due(false, 10).empty());
    EXPECT_EQ(store->refunds_due(true, 10).size(), 2u);
    // move_payment changes status only from the given one, so the same move a second time fails.
    ASSERT_TRUE(store->move_payment("p_c1", "late", "refund-pending"));
    EXPECT_FALSE(store->move_payment("p_c1", "late", "refund-pending"));
    auto due = store->refunds_due(false, 10);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].charge_id, "c1");
    // Once c1 is refunded, true lists only c2, still late.
    ASSERT_TRUE(store->move_payment("p_c1", "refund-pending", "refunded"));
    EXPECT_EQ(store->refunds_due(true, 10).size(), 1u);
}

TEST_P(StoreTest, ALotOfConfirmationsCountsARepeatWithinItOnce) {
    ASSERT_TRUE(store->start_round(session(), kT0));
    pay("c1", "left", 500);
    pay("c2", "right", 300);
    // The batch repeats id e1, and e3 is a new id for the already confirmed c1.
    auto outcomes = store->confirm_payments(
        {delivery("e1", "c1", 500), delivery("e1", "c1", 500), delivery("e2", "c2", 300), delivery("e3", "c1", 500)},
        kT0 + 5);
    std::vector<WebhookAction> actions;
    for (const auto& outcome : outcomes) actions.push_back(outcome.action);
    EXPECT_EQ(actions, (std::vector<WebhookAction>{WebhookAction::confirm, WebhookAction::ignore_duplicate,
                                                   WebhookAction::confirm, WebhookAction::already_confirmed}));
    // Events are issued in delivery order, so the first confirmation's id is below c2's.
    EXPECT_LT(outcomes[0].change.events[0].id, outcomes[2].change.events[0].id);
    Score score = store->current_round(kT0 + 5).score;
    // Each charge counts once: 500 gives left 5, 300 gives right 3.
    EXPECT_EQ(score.left, 5);
    EXPECT_EQ(score.right, 3);
}

// Each webhook event kind against each state the payment may be in, on both backends.
struct DecisionCase {
    std::string name;
    std::string event;  // the delivery's kind and the payment status it reports
    std::string gateway_status;
    std::string state;  // of payment p_c1 (1000 cents, "left") before; "" names a charge we never made
    bool round_over;    // delivered after the payment's round ended
    // Cents the gateway reports; p_c1 was created for 1000.
    long long cents;
    bool repeated_id;  // the delivery's id was applied before
    WebhookAction action;
    std::string status_after;
    long long votes;  // counted into the payment's round
    // Events the outcome's change carries.
    size_t events;
};

void PrintTo(const DecisionCase& row, std::ostream* out) { *out << row.name; }

// Each row runs on both backends.
class WebhookDecisionTest : public StoreBase, public testing::TestWithParam<std::tuple<Kind, DecisionCase>> {
protected:
    void SetUp() override { open(std::get<0>(GetParam())); }
};

TEST_P(WebhookDecisionTest, TheOutcomeAndWhatItLeavesBehind) {
    const DecisionCase& c = std::get<1>(GetParam());
    // One-minute round with p_c1 (left, 1000 cents) and p_c2 (right, 500 cents).
    ASSERT_TRUE(store->start_round(session(1), kT0));
    pay("c1", "left", 1000);
    pay("c2", "right", 500);
    // Spends id e1 on confirming c2, so the delivery under test reuses an applied id.
    if (c.repeated_id) {
        ASSERT_EQ(store->confirm_payment(delivery("e1", "c2", 500), kT0 + 5).action, WebhookAction::confirm);
    }
    // Other states are reached by a move from pending; an empty state leaves p_c1 pending and
    // sends the delivery to the charge zz, which no payment has.
    if (!c.state.empty() && c.state != "pending") {
        ASSERT_TRUE(store->move_payment("p_c1", "pending", c.state));
    }
    // round_over delivers one millisecond after the one-minute round ended.
    long long at = c.round_over ? kT0 + kMinute + 1 : kT0 + 10;
    auto outcome =
        store->confirm_payment(delivery("e1", c.state.empty() ? "zz" : "c1", c.cents, c.event, c.gateway_status), at);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.change.events.size(), c.events);
    EXPECT_EQ(store->payment_status("p_c1"), c.status_after);
    EXPECT_EQ(store->list_rounds(kT0, 1)[0].first.score.left, c.votes);
    // The round's amount is c1's votes × 100 plus c2's 500 when it was confirmed first:
    // received_pending gives 10 × 100 = 1000.
    EXPECT_EQ(store->list_rounds(kT0, 1)[0].first.amount_cents, (c.votes * 100) + (c.repeated_id ? 500 : 0));
    // Whatever the outcome, the same delivery again changes nothing.
    auto again = store->confirm_payment(
        delivery("e1", c.state.empty() ? "zz" : "c1", c.cents, c.event, c.gateway_status), at + 1);
    // Either action is accepted for the repeat; status and score must stay as the first delivery
    // left them.
    EXPECT_TRUE(again.action == WebhookAction::ignore_duplicate || again.action == WebhookAction::ignore_other_event)
        << static_cast<int>(again.action);
    EXPECT_EQ(store->payment_status("p_c1"), c.status_after);
    EXPECT_EQ(store->list_rounds(kT0, 1)[0].first.score.left, c.votes);
}

// Short names that keep the table rows on a line or two.
const char* const R = "PAYMENT_RECEIVED";
const char* const C = "PAYMENT_CONFIRMED";
using A = WebhookAction;

// Mismatched amounts count nothing, and a later correct amount still confirms. Expired payments
// can still be confirmed, or marked late after the round. Late and refund states answer
// already_confirmed, and a received event with status PENDING is ignored.
std::vector<DecisionCase> decisions() {
    return {
        {"received_pending", R, "RECEIVED", "pending", false, 1000, false, A::confirm, "confirmed", 10, 1},
        {"confirmed_pending", C, "CONFIRMED", "pending", false, 1000, false, A::confirm, "confirmed", 10, 1},
        {"received_in_cash_pending", R, "RECEIVED_IN_CASH", "pending", false, 1000, false, A::confirm, "confirmed", 10,
         1},
        {"received_after_round_ended", R, "RECEIVED", "pending", true, 1000, false, A::confirm_late, "late", 0, 0},
        {"amount_mismatch", R, "RECEIVED", "pending", false, 999, false, A::reject_amount, "amount-mismatch", 0, 0},
        {"amount_mismatch_after_round_ended", C, "CONFIRMED", "pending", true, 1001, false, A::reject_amount,
         "amount-mismatch", 0, 0},
        {"right_amount_after_a_mismatch", R, "RECEIVED", "amount-mismatch", false, 1000, false, A::confirm, "confirmed",
         10, 1},
        {"expired_then_paid", R, "RECEIVED", "expired", false, 1000, false, A::confirm, "confirmed", 10, 1},
        {"expired_then_paid_late", R, "RECEIVED", "expired", true, 1000, false, A::confirm_late, "late", 0, 0},
        {"already_confirmed", C, "CONFIRMED", "confirmed", false, 1000, false, A::already_confirmed, "confirmed", 0, 0},
        {"already_late", R, "RECEIVED", "late", true, 1000, false, A::already_confirmed, "late", 0, 0},
        {"refund_pending", C, "CONFIRMED", "refund-pending", false, 1000, false, A::already_confirmed, "refund-pending",
         0, 0},
        {"refunded", R, "RECEIVED", "refunded", true, 1000, false, A::already_confirmed, "refunded", 0, 0},
        {"duplicate_event_id", R, "RECEIVED", "pending", false, 1000, true, A::ignore_duplicate, "pending", 0, 0},
        {"unknown_charge", R, "RECEIVED", "", false, 1000, false, A::ignore_unknown, "pending", 0, 0},
        {"overdue_event", "PAYMENT_OVERDUE", "OVERDUE", "pending", false, 1000, false, A::ignore_other_event, "pending",
         0, 0},
        {"refund_event_on_confirmed", "PAYMENT_REFUNDED", "REFUNDED", "confirmed", false, 1000, false,
         A::ignore_other_event, "confirmed", 0, 0},
        {"received_event_not_paid", R, "PENDING", "pending", false, 1000, false, A::ignore_other_event, "pending", 0,
         0},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, WebhookDecisionTest,
                         testing::Combine(testing::Values(Kind::sqlite, Kind::postgres),
                                          testing::ValuesIn(decisions())),
                         [](const auto& row) {
                             // Test names join backend and row, for example
                             // sqlite_amount_mismatch.
                             return kind_name(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
                         });

}  // namespace
}  // namespace voxa_plena::server
