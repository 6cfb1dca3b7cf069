/*
 * Checks operator sign-in, how long a token holds and its logout, and how money paid late goes
 * back, all against the fixture's server, whose clock, gateway and store each test sets directly.
 * Refunds are traced through the statuses the payment takes after the operator's request and after
 * later refund runs.
 */
#include <gtest/gtest.h>

#include "money_fixture.hpp"
#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

using namespace testing_money;

constexpr const char* kEmail = "op@example.com";
constexpr const char* kPassword = "uma senha de teste bem longa";

class AdminServiceTest : public testing::Test {
protected:
    // Secrets are set up once for the whole suite; a failure stops every test in it.
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }

    // Each test starts with the operator's password stored; value() throws if hashing gave
    // nothing.
    void SetUp() override { server.store.set_admin_password(kEmail, hash_password(kPassword).value()); }

    Answered login(const std::string& email, const std::string& password, const std::string& address = "10.0.0.1") {
        nlohmann::json body{{"email", email}, {"password", password}};
        // The service answers through a callback; wait_for turns that into a returned answer.
        return MoneyServer::wait_for([&](Reply reply) { server.admin.login(body, address, std::move(reply)); });
    }

    // A payment of `reais` paid after its round was replaced by another: late.
    std::string late_payment(long long reais) {
        SessionSettings session{"22", "13", 600'000, false};
        // A round from an earlier case may still be live, so restart it; otherwise start one.
        if (server.store.current_round(server.time).live()) {
            EXPECT_TRUE(server.store.restart_round(session, server.time));
        } else {
            EXPECT_TRUE(server.store.start_round(session, server.time));
        }
        std::string id = server.vote("left", reais).body["id"];
        // Restarting replaces the round the payment was made in, so a confirmation arriving
        // afterwards finds that round gone and marks the payment late.
        EXPECT_TRUE(server.store.restart_round({"22", "13", 600'000, false}, server.time));
        std::string charge = server.gateway.charge_of(id);
        server.gateway.paid[charge].status = "RECEIVED";
        EXPECT_EQ(server.webhook("evt_" + id, charge, std::to_string(reais)).status, 200);
        EXPECT_EQ(read_answer(server.votes.vote_status(id)).body["status"], "late");
        return id;
    }

    MoneyServer server;
};

TEST_F(AdminServiceTest, TokensHoldUntilTheirTimeOrLogout) {
    struct Case {
        const char* label;
        const char* email;
        const char* password;
        int status;
    };
    const Case refused[] = {
        {"wrong password", kEmail, "outra senha qualquer", 401},
        {"unknown e-mail", "ninguem@example.com", kPassword, 401},
        {"empty password", kEmail, "", 401},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        // Each refusal comes from its own address, so failed attempts count apart from the address
        // used for the successful sign-in below.
        auto answer = login(c.email, c.password, std::string("10.0.1.") + c.label);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body["error"], "e-mail ou senha recusados");
    }

    auto signed_in = login(kEmail, kPassword);
    ASSERT_EQ(signed_in.status, 200);
    std::string bearer = "Bearer " + signed_in.body["token"].get<std::string>();
    // The token lasts 60'000 ms from sign-in: still valid 59'999 ms later and refused at exactly
    // 60'000.
    EXPECT_EQ(signed_in.body["expiresAt"], kT0 + 60000);
    EXPECT_TRUE(server.admin.authorized(bearer));
    EXPECT_FALSE(server.admin.authorized("Bearer outro-token"));
    EXPECT_FALSE(server.admin.authorized(signed_in.body["token"].get<std::string>()));  // without "Bearer "
    server.time += 59999;
    EXPECT_TRUE(server.admin.authorized(bearer));
    server.time += 1;
    EXPECT_FALSE(server.admin.authorized(bearer));

    std::string second = "Bearer " + login(kEmail, kPassword).body["token"].get<std::string>();
    EXPECT_TRUE(server.admin.authorized(second));
    // Logout revokes this token alone; the first one had already expired.
    EXPECT_EQ(server.admin.logout(second).status, 200);
    EXPECT_FALSE(server.admin.authorized(second));
}

// Money paid late goes back once whatever the gateway does meanwhile: the charge's status there
// decides whether to send the refund, so none is sent twice.
TEST_F(AdminServiceTest, LatePaymentGoesBackOnceOnTheOperatorsWord) {
    struct Case {
        const char* label;
        const char* gateway_status;  // the charge at the gateway when the refund starts
        bool refund_fails;
        const char* after_first;
        int refunds_after_first;
        int refunds_in_the_end;
    };
    const Case cases[] = {
        {"paid: sent back", "RECEIVED", false, "refunded", 1, 1},
        {"already back (sent before a restart)", "REFUNDED", false, "refunded", 0, 0},
        {"refund refused, then tried again", "RECEIVED", true, "refund-pending", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string id = late_payment(9);
        // The late payment's money does not count toward the round now running.
        EXPECT_EQ(server.round().amount_cents, 0);
        int before = server.gateway.refunds;
        std::string charge = server.gateway.charge_of(id);
        server.gateway.paid[charge].status = c.gateway_status;
        server.gateway.fail_refunds = c.refund_fails;
        auto answer = read_answer(server.admin.refund({{"id", id}}));
        EXPECT_EQ(answer.status, 200);
        // The operator's request always answers refund-pending, whatever happens at the gateway
        // afterwards.
        EXPECT_EQ(answer.body["status"], "refund-pending");
        EXPECT_EQ(read_answer(server.votes.vote_status(id)).body["status"], c.after_first);
        EXPECT_EQ(server.gateway.refunds - before, c.refunds_after_first);
        server.gateway.fail_refunds = false;
        server.votes.refund_late();
        // A second run must find nothing left to send.
        server.votes.refund_late();
        EXPECT_EQ(read_answer(server.votes.vote_status(id)).body["status"], "refunded");
        EXPECT_EQ(server.gateway.refunds - before, c.refunds_in_the_end);
        auto again = read_answer(server.admin.refund({{"id", id}}));
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.body["error"], "esse pagamento não está esperando devolução");
        EXPECT_EQ(server.gateway.refunds - before, c.refunds_in_the_end);
    }
}

TEST_F(AdminServiceTest, OnlyLatePaymentsCanBeGivenBack) {
    ASSERT_TRUE(server.store.start_round({"22", "13", 600'000, false}, server.time));
    std::string pending = server.vote("right", 5).body["id"];
    std::string paid = server.vote("right", 6).body["id"];
    ASSERT_EQ(server.webhook("evt_paid", server.gateway.charge_of(paid), "6").status, 200);
    // A pending payment, a confirmed one and an unknown id are all refused with 409, since none of
    // them is late.
    for (const std::string& id : {pending, paid, std::string("p_nenhum")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(read_answer(server.admin.refund({{"id", id}})).status, 409);
    }
    // An id that is not a string is refused as a bad request.
    EXPECT_EQ(read_answer(server.admin.refund({{"id", 5}})).status, 400);
    EXPECT_EQ(server.gateway.refunds, 0);
    // 600 cents: only the confirmed 6-real vote counts toward the round, not the pending one.
    EXPECT_EQ(server.round().amount_cents, 600);
}

}  // namespace
}  // namespace voxa_plena::server
