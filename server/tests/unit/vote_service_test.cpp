/*
 * Runs VoteService inside the MoneyServer fixture, which has a fake gateway, a store whose writes
 * can be broken, and a clock the tests move by hand. The tests cover the paid path from checkout
 * through webhook to the round's score, the reuse of one gateway customer per CPF, and the
 * background check of pending payments. They also cover the order in which checkout refuses and a
 * grouped commit that fails. Each table case builds its own MoneyServer, so counts of gateway
 * calls and stored payments start at zero.
 */
#include <gtest/gtest.h>

#include "money_fixture.hpp"
#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

using namespace testing_money;

constexpr const char* kGatewayDown = "não foi possível gerar o Pix agora; tente de novo em instantes";
constexpr const char* kInternal = "erro interno; tente de novo em instantes";

class VoteServiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }

    // Opens a round at the fixture's current time, ten minutes long unless told otherwise.
    void open_round(long long duration_ms = 600'000) {
        ASSERT_TRUE(server.store.start_round({"22", "13", duration_ms, false}, server.time));
    }

    MoneyServer server;
};

TEST_F(VoteServiceTest, PaidVoteAddsItsMoneyAndVotesToTheRoundOnce) {
    open_round();
    auto made = server.vote("right", 12);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    std::string id = made.body["id"];
    EXPECT_EQ(read_answer(server.votes.vote_status(id)).body["status"], "pending");
    std::string charge = server.gateway.charge_of(id);
    // 12 reais make 1,200 cents at 100 cents per vote.
    EXPECT_EQ(server.gateway.charges[charge].value_cents, 1200);

    // The repeated evt_1, and a second event with the amount written as 12.00, still leave 1,200
    // cents and 12 votes: the payment counts once.
    EXPECT_EQ(server.webhook("evt_1", charge, "12").status, 200);
    EXPECT_EQ(server.webhook("evt_1", charge, "12").status, 200);  // delivered again
    EXPECT_EQ(server.webhook("evt_2", charge, "12.00").status, 200);
    EXPECT_EQ(server.round().amount_cents, 1200);
    EXPECT_EQ(server.round().score.right, 12);
    EXPECT_EQ(read_answer(server.votes.vote_status(id)).body["status"], "confirmed");
    EXPECT_EQ(read_answer(server.votes.vote_status("p_nenhum")).status, 404);
}

TEST_F(VoteServiceTest, ReturningCpfReusesItsGatewayCustomer) {
    open_round();
    // The store remembers each CPF's customer after its first vote, so five votes over two CPFs
    // make only two gateway customers.
    const std::vector<const char*> cpfs = {kCpf, kOtherCpf, kCpf, kOtherCpf, kCpf};
    for (const char* cpf : cpfs) ASSERT_EQ(server.vote("left", 5, cpf).status, 201);
    EXPECT_EQ(server.gateway.customers, (std::vector<std::string>{kCpf, kOtherCpf}));
    std::map<std::string, int> charges_per_customer;
    for (const auto& [id, request] : server.gateway.charges) ++charges_per_customer[request.customer_id];
    // kCpf voted three times and kOtherCpf twice, and each one's charges all go to its single
    // customer.
    EXPECT_EQ(charges_per_customer, (std::map<std::string, int>{{"cus_1", 3}, {"cus_2", 2}}));
}

// The background check asks the gateway: a charge it says was paid counts, one paid with another
// amount is refused and recorded, one it says is overdue expires; none counts before its age.
TEST_F(VoteServiceTest, BackgroundCheckCountsOnlyTheAmountCharged) {
    struct Case {
        const char* label;
        const char* status;
        long long paid_cents;
        const char* stored;
        long long amount_cents;
    };
    // Any paid amount other than the charged 1,000 cents is refused, whether lower or higher, and
    // adds nothing to the round.
    const Case cases[] = {
        {"paid as charged", "RECEIVED", 1000, "confirmed", 1000}, {"paid less", "RECEIVED", 500, "amount-mismatch", 0},
        {"paid more", "CONFIRMED", 100000, "amount-mismatch", 0}, {"overdue", "OVERDUE", 1000, "expired", 0},
        {"still pending", "PENDING", 1000, "pending", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MoneyServer fresh;
        ASSERT_TRUE(fresh.store.start_round({"22", "13", 600'000, false}, fresh.time));
        // Ten reais, so a charge paid as made gives 1,000 cents and 10 nulo votes.
        std::string id = fresh.vote("nulo", 10).body["id"];
        std::string charge = fresh.gateway.charge_of(id);
        fresh.gateway.paid[charge].status = c.status;
        fresh.gateway.paid[charge].value_cents = c.paid_cents;
        fresh.votes.check_pending();  // too young: its webhook usually comes first
        EXPECT_EQ(read_answer(fresh.votes.vote_status(id)).body["status"], "pending");
        // 3,000 ms passes the 2,000 ms minimum age that check_pending waits for before asking the
        // gateway.
        fresh.time += 3000;
        fresh.votes.check_pending();
        EXPECT_EQ(read_answer(fresh.votes.vote_status(id)).body["status"], c.stored);
        EXPECT_EQ(fresh.round().amount_cents, c.amount_cents);
        EXPECT_EQ(fresh.round().score.nulo, c.amount_cents / 100);
        // Each call to check_pending ends one pass, even the call that found nothing old enough.
        EXPECT_EQ(fresh.votes.activity().pending_checks, 2);
    }
}

// Checkout refuses in a fixed order, cheapest first, and whatever refuses it leaves no payment
// behind and (before the gateway's turn) no gateway call either.
TEST_F(VoteServiceTest, CheckoutFailuresAnswerInOrderAndLeaveNothingHalfDone) {
    enum Round { none, open, ending };
    struct Case {
        const char* label;
        nlohmann::json body;
        Round round;
        bool customer_fails, charge_fails, qr_fails, store_fails;
        int status;
        std::string error;
        size_t customers, charges;
    };
    // bad_cpf differs from good only in its CPF.
    const nlohmann::json good = {{"voxa", "left"}, {"reais", 7}, {"voterName", "Fulano"}, {"voterCpf", kCpf}};
    nlohmann::json bad_cpf = good;
    bad_cpf["voterCpf"] = "52998224700";
    // The rows follow checkout's own order: body, round, remaining time, then on a worker the
    // customer, the charge, the QR Code and the stored payment. Failures set for later steps show
    // those steps are never reached, and customers and charges count the gateway calls that got
    // through.
    const Case cases[] = {
        {"bad body before a closed round", bad_cpf, none, true, false, false, false, 400, "CPF inválido", 0, 0},
        {"closed round before the gateway", good, none, true, true, true, true, 409, "nenhuma rodada aberta", 0, 0},
        {"round at its end before the gateway", good, ending, true, true, true, true, 409,
         "a rodada está no fim; espere a próxima para votar", 0, 0},
        {"customer refused", good, open, true, false, false, false, 502, kGatewayDown, 0, 0},
        {"charge refused", good, open, false, true, false, false, 502, kGatewayDown, 1, 0},
        {"QR Code refused, before the store", good, open, false, false, true, true, 502, kGatewayDown, 1, 1},
        {"store refuses the payment", good, open, false, false, false, true, 500, kInternal, 1, 1},
        {"all well", good, open, false, false, false, false, 201, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MoneyServer fresh;
        if (c.round != none) {
            // An ending round lasts 60,000 ms and the clock moves 40,000 ms, leaving 20,000 ms,
            // which the expected 409 shows falls inside the closing window.
            long long duration = c.round == ending ? 60'000 : 600'000;
            ASSERT_TRUE(fresh.store.start_round({"22", "13", duration, false}, fresh.time));
            if (c.round == ending) fresh.time += 60'000 - 20'000;
        }
        fresh.gateway.fail_customers = c.customer_fails;
        fresh.gateway.fail_charges = c.charge_fails;
        fresh.gateway.fail_qr_codes = c.qr_fails;
        // Only inserts into payments fail, and they come after all three gateway calls, hence one
        // customer and one charge but no stored payment.
        if (c.store_fails) fresh.saboteur.break_writes("INSERT", "payments");
        auto answer = fresh.checkout(c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        if (!c.error.empty()) {
            EXPECT_EQ(answer.body["error"], c.error);
        }
        EXPECT_EQ(fresh.gateway.customers.size(), c.customers);
        EXPECT_EQ(fresh.gateway.charges.size(), c.charges);
        fresh.saboteur.heal();
        EXPECT_EQ(fresh.stored_payments(), c.status == 201 ? 1U : 0U);
    }
}

// The webhook is answered after its commit: a commit that fails answers 500 for every delivery it
// held and keeps none of them, and the gateway's next try counts each once.
TEST_F(VoteServiceTest, GroupedCommitFailureAnswers500AndLosesNothing) {
    open_round();
    std::vector<std::string> charges;
    // Votes of 5, 6 and 7 reais, and each webhook below sends its vote's reais as the paid value.
    for (long long reais : {5, 6, 7})
        charges.push_back(server.gateway.charge_of(server.vote("left", reais).body["id"]));
    // Breaking round updates makes the grouped commit of the confirmations fail.
    server.saboteur.break_writes("UPDATE", "rounds");
    for (size_t i = 0; i < charges.size(); ++i) {
        auto answer = server.webhook("evt_" + std::to_string(i), charges[i], std::to_string(5 + i));
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body["error"], kInternal);
    }
    server.saboteur.heal();
    EXPECT_EQ(server.round().amount_cents, 0);
    EXPECT_EQ(server.round().score.left, 0);
    for (const auto& payment : server.store.list_payments(std::nullopt, 10)) EXPECT_EQ(payment.status, "pending");
    // Every event is delivered twice more and each delivery answers 200, yet each payment counts
    // once: 5 + 6 + 7 = 18 reais, 1,800 cents and 18 votes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (size_t i = 0; i < charges.size(); ++i) {
            EXPECT_EQ(server.webhook("evt_" + std::to_string(i), charges[i], std::to_string(5 + i)).status, 200);
        }
    }
    EXPECT_EQ(server.round().amount_cents, 1800);
    EXPECT_EQ(server.round().score.left, 18);
    // Three payments times two deliveries make six, and the three 500 answers are left out.
    EXPECT_EQ(server.votes.activity().webhooks, 6);  // only the answers after a commit
}

}  // namespace
}  // namespace voxa_plena::server
