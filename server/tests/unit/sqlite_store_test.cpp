/*
 * Checks the SQLite store against an in-memory database for most tests and a temporary file for
 * the last one. The fixture opens a store, creates pending payments through pay, and builds
 * gateway deliveries through delivery. This lets each test drive rounds, payment confirmation, the
 * clock, the event stream, sign-in limits, tokens and refunds through the store's public calls.
 * Amounts go in as cents, and scores come back in reais. Times are fixed millisecond values, so
 * deadlines and windows can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include "param_name.hpp"

#include "secrets.hpp"
#include "sqlite_store.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;
using nlohmann::json;

// A fixed millisecond time that every other time in the file is offset from.
constexpr long long kT0 = 1'700'000'000'000;
constexpr long long kMinute = 60'000;

// Builds session settings for a round of the given minutes with labels "22" and "13". The default
// is a 7-minute round without loop.
SessionSettings session(long long minutes = 7, bool loop = false) { return {"22", "13", minutes * kMinute, loop}; }

class StoreTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }

    SqliteStore store{":memory:", SqliteOptions{100, false}};

    // Reads the id of the round current at kT0. It needs a round to exist, because it dereferences
    // round directly.
    std::string round_id() { return store.current_round(kT0).round->id; }

    // Creates a pending payment whose id is "p_" plus the charge. It belongs to the current round,
    // and the name, hash and amount are fixed apart from cents.
    std::string pay(const std::string& charge, const std::string& voxa, long long cents, long long at = kT0) {
        NewPayment payment{"p_" + charge, charge, round_id(), at, "Fulano de Tal", voxa, cents, "hash", false};
        store.create_payment(payment);
        return payment.id;
    }

    // Builds a received-payment event for the charge. Its reference is the same "p_" id that pay
    // uses, so the store can match the two.
    gateway::WebhookEvent delivery(const std::string& id, const std::string& charge, long long cents,
                                   const std::string& event = "PAYMENT_RECEIVED") {
        return {id, event, gateway::PaymentInfo{charge, "RECEIVED", cents, "p_" + charge}};
    }
};

TEST_F(StoreTest, StartingTwiceWhileOnAirIsRefused) {
    ASSERT_TRUE(store.start_round(session(), kT0));
    auto again = store.start_round(session(), kT0 + 1000);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "já existe uma sessão no ar");
    // kT0 plus 7 minutes is the exact deadline of the first round. A new start is already allowed
    // at that instant.
    EXPECT_TRUE(store.start_round(session(), kT0 + 7 * kMinute));  // time ran out: a new one may start
}

TEST_F(StoreTest, WithoutARoundTheRoundVerbsSayNoRoundIsOpen) {
    EXPECT_EQ(store.retime_round(session(), kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store.close_round(kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store.set_loop(true, kT0).error(), "nenhuma rodada aberta");
    EXPECT_EQ(store.continue_round(session(), kT0).error(), "nenhuma sessão para continuar");
    EXPECT_FALSE(store.current_round(kT0).round);
}

struct Delivery {
    const char* event_id;
    const char* charge;
    long long cents;
    long long at_offset;
    WebhookAction expected;
};

struct WebhookCase {
    const char* name;
    std::vector<Delivery> deliveries;
    Score score;         // of the payment's round afterwards
    const char* status;  // of payment p_c1 afterwards
    size_t vote_events;
};

class WebhookRulesTest : public StoreTest, public testing::WithParamInterface<WebhookCase> {};

// A one-minute round with one 1000-cent left payment, p_c1. Deliveries arrive at the given
// offsets, and the sum counts the vote events they produced.
TEST_P(WebhookRulesTest, EachPaymentCountsAtMostOnceIntoItsOwnRound) {
    ASSERT_TRUE(store.start_round(session(1), kT0));
    std::string round = round_id();
    pay("c1", "left", 1000);
    size_t events = 0;
    for (const Delivery& d : GetParam().deliveries) {
        auto outcome = store.confirm_payment(delivery(d.event_id, d.charge, d.cents), kT0 + d.at_offset);
        EXPECT_EQ(outcome.action, d.expected) << d.event_id;
        events += outcome.change.events.size();
    }
    auto rounds = store.list_rounds(kT0, 10);
    // Only one round exists here, so the last listed round is the payment's own.
    const RoundRecord& record = rounds.back().first;
    ASSERT_EQ(record.id, round);
    EXPECT_EQ(record.score.left, GetParam().score.left);
    EXPECT_EQ(store.payment_status("p_c1"), GetParam().status);
    EXPECT_EQ(events, GetParam().vote_events);
}

// 1000 cents counts as 10 reais. An event id seen before is ignored. A new event for an
// already-confirmed charge is reported as already confirmed and adds no second vote. A 500-cent
// payment against 1000 expected is marked amount-mismatch. A payment confirmed at kMinute+1, after
// the one-minute deadline, is marked late and counts nowhere.
INSTANTIATE_TEST_SUITE_P(
    Table, WebhookRulesTest,
    testing::Values(
        WebhookCase{"paid", {{"e1", "c1", 1000, 10, WebhookAction::confirm}}, {10, 0, 0}, "confirmed", 1},
        WebhookCase{
            "same delivery twice",
            {{"e1", "c1", 1000, 10, WebhookAction::confirm}, {"e1", "c1", 1000, 20, WebhookAction::ignore_duplicate}},
            {10, 0, 0},
            "confirmed",
            1},
        WebhookCase{
            "received then confirmed",
            {{"e1", "c1", 1000, 10, WebhookAction::confirm}, {"e2", "c1", 1000, 20, WebhookAction::already_confirmed}},
            {10, 0, 0},
            "confirmed",
            1},
        WebhookCase{"unknown charge", {{"e1", "zz", 1000, 10, WebhookAction::ignore_unknown}}, {0, 0, 0}, "pending", 0},
        WebhookCase{
            "wrong amount", {{"e1", "c1", 500, 10, WebhookAction::reject_amount}}, {0, 0, 0}, "amount-mismatch", 0},
        WebhookCase{"after the round ended",
                    {{"e1", "c1", 1000, kMinute + 1, WebhookAction::confirm_late}},
                    {0, 0, 0},
                    "late",
                    0},
        WebhookCase{"late then repeated",
                    {{"e1", "c1", 1000, kMinute + 1, WebhookAction::confirm_late},
                     {"e2", "c1", 1000, kMinute + 2, WebhookAction::already_confirmed}},
                    {0, 0, 0},
                    "late",
                    0}),
    row_name);

TEST_F(StoreTest, LatePaymentIsNeverCountedIntoTheNextRound) {
    ASSERT_TRUE(store.start_round(session(1), kT0));
    pay("c1", "right", 700);
    // The restart replaces the round the payment was made in before the confirmation comes.
    ASSERT_TRUE(store.restart_round(session(), kT0 + 1000));
    auto outcome = store.confirm_payment(delivery("e1", "c1", 700), kT0 + 2000);
    EXPECT_EQ(outcome.action, WebhookAction::confirm_late);
    // The payment belonged to the replaced round, so the new round's right score stays 0.
    EXPECT_EQ(store.current_round(kT0 + 2000).score.right, 0);
    auto payments = store.list_payments(std::nullopt, 10);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].status, "late");
}

TEST_F(StoreTest, ContinueKeepsTheScoreAndRestartClearsIt) {
    ASSERT_TRUE(store.start_round(session(), kT0));
    pay("c1", "left", 500);
    pay("c2", "nulo", 900);
    store.confirm_payment(delivery("e1", "c1", 500), kT0 + 10);
    store.confirm_payment(delivery("e2", "c2", 900), kT0 + 10);
    std::string first = round_id();
    // Continuing starts a new round with a new id and the new 3-minute duration, and carries the
    // score: 500 cents gives left 5 and 900 cents gives nulo 9.
    ASSERT_TRUE(store.continue_round(session(3), kT0 + 100));
    RoundView continued = store.current_round(kT0 + 100);
    EXPECT_NE(continued.round->id, first);
    EXPECT_EQ(continued.score.left, 5);
    EXPECT_EQ(continued.score.nulo, 9);
    EXPECT_EQ(continued.round->duration_ms, 3 * kMinute);
    ASSERT_TRUE(store.restart_round(session(), kT0 + 200));
    EXPECT_EQ(store.current_round(kT0 + 200).score.left, 0);
}

TEST_F(StoreTest, ClockEndsTheRoundThenLoopStartsTheNextAfterTheExposure) {
    ASSERT_TRUE(store.start_round(session(1, true), kT0));
    std::string first = round_id();
    // At one millisecond before the deadline there is nothing to do.
    EXPECT_TRUE(store.advance_clock(kT0 + kMinute - 1, 20000).events.empty());
    auto end = store.advance_clock(kT0 + kMinute, 20000);
    ASSERT_EQ(end.events.size(), 1u);
    // The end event reports no round on air.
    EXPECT_TRUE(json::parse(end.events[0].data)["round"].is_null());
    // The 20000-ms exposure runs until kT0+kMinute+20000. One millisecond earlier, still nothing
    // happens.
    EXPECT_TRUE(store.advance_clock(kT0 + kMinute + 19999, 20000).events.empty());
    auto next = store.advance_clock(kT0 + kMinute + 20000, 20000);
    ASSERT_EQ(next.events.size(), 1u);
    json event = json::parse(next.events[0].data);
    EXPECT_NE(event["round"]["id"], first);
    // The looped round starts with its full minute, and its event id is later than the end
    // event's.
    EXPECT_EQ(event["remainingMs"], kMinute);
    EXPECT_GT(next.events[0].id, end.events[0].id);
}

TEST_F(StoreTest, ClosingLeavesNoRoundEvenAfterEarlierOnesWereReplaced) {
    ASSERT_TRUE(store.start_round(session(), kT0));
    ASSERT_TRUE(store.continue_round(session(), kT0 + 1000));
    // After a continue, closing must also leave no current round, not just end the newest one.
    ASSERT_TRUE(store.close_round(kT0 + 2000));
    EXPECT_FALSE(store.current_round(kT0 + 2000).round);
    EXPECT_EQ(store.close_round(kT0 + 3000).error(), "nenhuma rodada aberta");
}

TEST_F(StoreTest, ClosedRoundDoesNotLoop) {
    ASSERT_TRUE(store.start_round(session(1, true), kT0));
    ASSERT_TRUE(store.close_round(kT0 + 1000));
    // A closed round was set to loop, but no later clock step brings a new one.
    EXPECT_TRUE(store.advance_clock(kT0 + 10 * kMinute, 20000).events.empty());
    EXPECT_FALSE(store.current_round(kT0 + 10 * kMinute).round);
}

TEST_F(StoreTest, RetimeMovesTheDeadlineOfTheRoundOnAir) {
    ASSERT_TRUE(store.start_round(session(7), kT0));
    // The new duration counts from the original start: 15 minutes from kT0, seen at kT0 plus 1
    // minute, leaves 14 minutes.
    auto change = store.retime_round(session(15), kT0 + kMinute);
    ASSERT_TRUE(change);
    EXPECT_EQ(json::parse(change.value().events[0].data)["remainingMs"], 14 * kMinute);
}

TEST_F(StoreTest, ReconnectingStreamGetsTheScoreWithoutTheVotesItIsReplayed) {
    ASSERT_TRUE(store.start_round(session(), kT0));
    pay("c1", "left", 500);
    pay("c2", "right", 800);
    pay("c3", "left", 600);
    // The client is taken to have seen only the first vote's event.
    long long seen = store.confirm_payment(delivery("e1", "c1", 500), kT0 + 1).change.events[0].id;
    store.confirm_payment(delivery("e2", "c2", 800), kT0 + 2);
    long long last = store.confirm_payment(delivery("e3", "c3", 600), kT0 + 3).change.events[0].id;

    // The round event takes the id of the last vote, and the two later votes are replayed. Its
    // score holds only the first vote's 5 reais, so adding the replayed votes does not count them
    // twice.
    StreamStart start = store.stream_start(seen, kT0 + 4);
    EXPECT_EQ(start.round_event.id, last);
    ASSERT_EQ(start.replay.size(), 2u);
    EXPECT_EQ(json::parse(start.replay[0].data)["paymentId"], "p_c2");
    json score = json::parse(start.round_event.data)["score"];
    EXPECT_EQ(score, (json{{"left", 5}, {"right", 0}, {"nulo", 0}}));

    StreamStart fresh = store.stream_start(std::nullopt, kT0 + 4);
    EXPECT_TRUE(fresh.replay.empty());
    // Without a cursor nothing is replayed, and the score holds both left votes: 5 plus 6 gives
    // 11.
    EXPECT_EQ(json::parse(fresh.round_event.data)["score"]["left"], 11);
}

TEST_F(StoreTest, LoginAttemptsAreLimitedPerAddressWithinTheWindow) {
    // Three attempts within the 60000-ms window are allowed. A fourth at +10 is refused, while
    // another address keeps its own count.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.note_login_attempt("10.0.0.1", kT0 + i, 60000, 3));
    EXPECT_FALSE(store.note_login_attempt("10.0.0.1", kT0 + 10, 60000, 3));
    EXPECT_TRUE(store.note_login_attempt("10.0.0.2", kT0 + 10, 60000, 3));
    // At +60003 the counted attempts from +0 to +2 are more than 60000 ms old.
    EXPECT_TRUE(store.note_login_attempt("10.0.0.1", kT0 + 60003, 60000, 3));
}

TEST_F(StoreTest, ASuccessfulSignInClearsOnlyItsOwnAddressesAttempts) {
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.note_login_attempt(address, kT0 + i, 60000, 3));
    }
    // Only the first address is cleared. The second stays at its limit, as its refusal at +20
    // shows.
    store.forget_login_attempts("10.0.0.1");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.note_login_attempt("10.0.0.1", kT0 + 10 + i, 60000, 3));
    EXPECT_FALSE(store.note_login_attempt("10.0.0.1", kT0 + 20, 60000, 3));
    EXPECT_FALSE(store.note_login_attempt("10.0.0.2", kT0 + 20, 60000, 3));
}

TEST_F(StoreTest, TokensExpire) {
    store.save_token(sha256_hex("t"), "op@example.com", kT0 + 1000);
    // Expiry is exclusive: a token saved to expire at +1000 is valid at +999 and invalid at +1000.
    EXPECT_TRUE(store.token_valid(sha256_hex("t"), kT0 + 999));
    EXPECT_FALSE(store.token_valid(sha256_hex("t"), kT0 + 1000));
    EXPECT_FALSE(store.token_valid(sha256_hex("u"), kT0));
    // After pruning at +2000, the token is gone even when asked about at an earlier time. Pruning
    // deletes the row rather than only checking its expiry.
    store.prune(kT0 + 2000);
    EXPECT_FALSE(store.token_valid(sha256_hex("t"), kT0));
}

TEST_F(StoreTest, LoginRefusalSaysWhenTheOldestCountedAttemptLeavesTheWindow) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.note_login_attempt("10.0.0.1", kT0 + i * 1000, 60000, 3));
    ASSERT_FALSE(store.note_login_attempt("10.0.0.1", kT0 + 5000, 60000, 3));
    // The oldest counted attempt, at kT0, leaves the 60000-ms window at kT0+60000, which is 55000
    // ms after +5000. An address with no attempts is not blocked.
    EXPECT_EQ(store.login_blocked_for("10.0.0.1", kT0 + 5000, 60000, 3), 55000);
    EXPECT_EQ(store.login_blocked_for("10.0.0.2", kT0 + 5000, 60000, 3), 0);
}

TEST_F(StoreTest, ANewPasswordRevokesEveryTokenOfThatAccountOnly) {
    store.set_admin_password("op@example.com", "hash1");
    store.save_token(sha256_hex("a"), "op@example.com", kT0 + kMinute);
    store.save_token(sha256_hex("b"), "op@example.com", kT0 + kMinute);
    store.save_token(sha256_hex("c"), "outra@example.com", kT0 + kMinute);
    store.revoke_token(sha256_hex("a"));
    EXPECT_FALSE(store.token_valid(sha256_hex("a"), kT0));
    EXPECT_TRUE(store.token_valid(sha256_hex("b"), kT0));
    // Setting a password again revokes every remaining token of that account. The other account's
    // token stays valid.
    store.set_admin_password("op@example.com", "hash2");
    EXPECT_FALSE(store.token_valid(sha256_hex("b"), kT0));
    EXPECT_TRUE(store.token_valid(sha256_hex("c"), kT0));
}

// More pending payments than one read: a walk from the start, batch after batch, sees each once,
// oldest first, ties in creation time broken by id.
TEST_F(StoreTest, PendingPaymentsAreWalkedOldestFirstWithACursor) {
    ASSERT_TRUE(store.start_round(session(30), kT0));
    // The seven payments are created two per second, at offsets 0, 0, 1000, 1000, 2000, 2000 and
    // 3000. This gives ties that only the id can order.
    for (int i = 0; i < 7; ++i) pay("c" + std::to_string(i), "left", 500, kT0 + (i / 2) * 1000);
    // p_c3 is no longer pending, so the walk must skip it.
    ASSERT_TRUE(store.move_payment("p_c3", "pending", "confirmed"));
    std::vector<std::string> seen;
    PendingCursor cursor;
    // Reads two at a time and moves the cursor to the last payment's creation time and id. The cap
    // of ten reads stops the test if the cursor never moves forward.
    for (int read = 0; read < 10; ++read) {
        auto batch = store.pending_payments(cursor, kT0 + kMinute, 2);
        if (batch.empty()) break;
        for (const auto& payment : batch) seen.push_back(payment.id);
        cursor = PendingCursor{batch.back().created_at, batch.back().id};
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"p_c0", "p_c1", "p_c2", "p_c4", "p_c5", "p_c6"}));
    // Only c0 and c1, both created at kT0, fall within kT0 plus 999.
    auto early = store.pending_payments(PendingCursor{}, kT0 + 999, 10);
    EXPECT_EQ(early.size(), 2u);  // created after the bound: not yet
}

TEST_F(StoreTest, LatePaymentsMoveThroughTheRefundStatusesOnce) {
    ASSERT_TRUE(store.start_round(session(1), kT0));
    pay("c1", "left", 900);
    pay("c2", "left", 700);
    for (const char* charge : {"c1", "c2"}) {
        // Both payments are confirmed one millisecond after the one-minute deadline, so both are
        // late. The second character of the charge picks 900 cents for c1 and 700 for c2.
        ASSERT_EQ(store
                      .confirm_payment(delivery(std::string("e_") + charge, charge, charge[1] == '1' ? 900 : 700),
                                       kT0 + kMinute + 1)
                      .action,
                  WebhookAction::confirm_late);
    }
    // With the flag false, late payments are not listed. With it true, both are.
    EXPECT_TRUE(store.refunds_due(false, 10).empty());
    EXPECT_EQ(store.refunds_due(true, 10).size(), 2u);
    ASSERT_TRUE(store.move_payment("p_c1", "late", "refund-pending"));
    // The move only succeeds from the stated status, so repeating it fails once c1 has left late.
    EXPECT_FALSE(store.move_payment("p_c1", "late", "refund-pending"));
    auto due = store.refunds_due(false, 10);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].charge_id, "c1");
    ASSERT_TRUE(store.move_payment("p_c1", "refund-pending", "refunded"));
    // Once refunded, c1 drops out, leaving only c2 still late.
    EXPECT_EQ(store.refunds_due(true, 10).size(), 1u);
    // A repeat of the gateway's confirmation does not bring a refunded payment back.
    EXPECT_EQ(store.confirm_payment(delivery("e_again", "c1", 900), kT0 + kMinute + 5).action,
              WebhookAction::already_confirmed);
    EXPECT_EQ(store.payment_status("p_c1"), "refunded");
}

TEST(StoreFileTest, SchemaSurvivesReopening) {
    std::string path = testing::TempDir() + "/voxa-store-reopen.db";
    // Removing any file left by an earlier run makes the first open create the schema from
    // scratch.
    std::remove(path.c_str());
    {
        // The inner scope closes this store before the same file is opened again.
        SqliteStore store(path, {});
        ASSERT_TRUE(store.start_round(session(), kT0));
        store.set_admin_password("op@example.com", "hash");
    }
    SqliteStore again(path, {});
    // The reopened store still finds the round on air and the stored hash.
    EXPECT_TRUE(again.current_round(kT0).live());
    EXPECT_EQ(again.admin_password_hash("op@example.com"), "hash");
}

}  // namespace
}  // namespace voxa_plena::server
