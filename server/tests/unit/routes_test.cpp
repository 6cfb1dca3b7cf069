/*
 * Checks how the router splits requests between answering at once on the calling thread and
 * handing work to the store workers. The fixture gives the router a scheduler that only queues
 * jobs. This lets each test see whether an answer arrived before run_store_work drains that queue.
 * Setup opens a round, signs in an administrator for a bearer token, and creates one vote payment.
 * The fixture also serves one static script in plain and brotli forms, for the page and
 * kept-answer checks.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>

#include "money_fixture.hpp"
#include "routes.hpp"
#include "secrets.hpp"

namespace voxa_plena::server {
namespace {

using namespace testing_money;

// The script is stored compressed, together with its plain size, so the table can serve either
// encoding.
const std::string kScript = "export const x = 1;";
const std::string kScriptBr = brotli_compress(kScript);
const std::array<ContentEntry, 1> kEntries{{{"/js/app.mjs", "text/javascript", kScriptBr, kScript.size()}}};

// Which requests wait for the store workers and which the network thread answers itself.
class RouterTest : public testing::Test {
protected:
    // Secrets must be initialised before hash_password is used in SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(init_secrets()); }

    // Starts a ten-minute round without loop (600000 ms). It then stores a password hash and signs
    // in with that password to get a real bearer token for the admin rows. Finally it casts a
    // 5-reais vote whose payment id the tests look up.
    void SetUp() override {
        ASSERT_TRUE(server.store.start_round({"22", "13", 600'000, false}, server.time));
        server.store.set_admin_password("op@example.com", hash_password("uma senha de teste bem longa").value());
        token = "Bearer " +
                MoneyServer::wait_for([&](Reply reply) {
                    server.admin.login({{"email", "op@example.com"}, {"password", "uma senha de teste bem longa"}},
                                       "10.0.0.1", std::move(reply));
                })
                    .body["token"]
                    .get<std::string>();
        payment = server.vote("left", 5).body["id"];
    }

    // Hands the request to the router; where its answer lands, whenever it comes.
    std::shared_ptr<std::optional<HttpAnswer>> handle(const std::string& method, const std::string& path,
                                                      const std::string& body = "",
                                                      const std::string& authorization = "") {
        // A shared optional stays empty until the router calls back. Because the lambda holds a
        // copy, the slot outlives this call however late the answer comes.
        auto answer = std::make_shared<std::optional<HttpAnswer>>();
        // Every request carries the webhook token and the same client address. Only method, path,
        // body and authorization vary here.
        router.handle(HttpRequest{method, path, "", body, authorization, kWebhookToken, "", "10.0.0.2"},
                      [answer](HttpAnswer a) { *answer = std::move(a); });
        return answer;
    }
    // Runs the store work queued so far.
    void run_store_work() {
        // Jobs run in the order queued. A job that queues more work is also run, since the loop
        // repeats until the queue is empty.
        while (!queued.empty()) {
            auto job = std::move(queued.front());
            queued.pop_front();
            job();
        }
    }

    MoneyServer server;
    StaticContent content{ContentTable(kEntries), "https://voxa.example"};
    std::deque<std::function<void()>> queued;
    // The scheduler only records each job, so nothing reaches the store until a test drains the
    // queue. The webhook route is fixed at /webhooks/asaas with the shared token.
    Router router{server.votes, server.admin, content, WebhookRoute{"/webhooks/asaas", kWebhookToken},
                  [this](std::function<void()> job) { queued.push_back(std::move(job)); }};
    std::string token;
    std::string payment;
};

TEST_F(RouterTest, StoreReadsWaitForTheStoreWorkers) {
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        bool admin;
        int status;
    };
    // Both reads and writes wait for the store, whatever the outcome. This includes the 401 for a
    // missing token, the 401 for a failed sign-in, the 404 for an unknown payment and the 404 for
    // an unknown /api path.
    const Case cases[] = {
        {"GET", "/api/votes/" + payment, "", false, 200},
        {"HEAD", "/api/votes/p_nenhum", "", false, 404},
        {"GET", "/admin/round", "", true, 200},
        {"GET", "/admin/round", "", false, 401},
        {"GET", "/admin/payments", "", true, 200},
        {"POST", "/admin/round/fake-vote", "", true, 200},
        {"POST", "/admin/login", R"({"email":"x@y","password":"z"})", false, 401},
        {"POST", "/api/votes", R"({"voxa":"left","reais":5,"voterName":"Fulano","voterCpf":"52998224725"})", false,
         201},
        {"GET", "/api/nada", "", false, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto answer = handle(c.method, c.path, c.body, c.admin ? token : "");
        // No answer is allowed before the queue runs. The check after it makes sure the work was
        // actually queued.
        EXPECT_FALSE(*answer) << "answered on the network thread";
        ASSERT_FALSE(queued.empty());
        run_store_work();
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->status, c.status);
    }
}

TEST_F(RouterTest, PagesTheWebhookAndAnUnchangedRoundAnswerAtOnce) {
    ASSERT_TRUE(queued.empty());  // the checkout made in SetUp read the round already
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
    };
    // Static pages, missing pages, a malformed webhook body ("{" gives 400) and the cached round
    // are all answered with the queue left empty.
    const Case cases[] = {
        {"GET", "/api/round", "", 200}, {"HEAD", "/api/round", "", 200},       {"GET", "/js/app.mjs", "", 200},
        {"GET", "/nada.html", "", 404}, {"POST", "/webhooks/asaas", "{", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = handle(c.method, c.path, c.body);
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->status, c.status);
        EXPECT_TRUE(queued.empty());
    }
    // A change makes the round stale: the next answer reads it again, off the network thread.
    ASSERT_TRUE(server.publisher.apply([&] { return server.store.close_round(server.time); }));
    auto stale = handle("GET", "/api/round");
    EXPECT_FALSE(*stale);
    run_store_work();
    ASSERT_TRUE(*stale);
    // The refreshed answer shows no round, because the round was just closed.
    EXPECT_TRUE(nlohmann::json::parse(*(*stale)->body)["round"].is_null());
    // The next read is served from the cache just refilled, so it comes at once with the same
    // body.
    auto again = handle("GET", "/api/round");
    ASSERT_TRUE(*again);
    EXPECT_EQ(*(*again)->body, *(*stale)->body);
}

// What the network thread may send as kept, skipping the routing: GET and HEAD of a known page,
// in the encoding asked for, and never an interface path.
TEST_F(RouterTest, KeptAnswersAreThePagesOnly) {
    struct Case {
        const char* method;
        const char* path;
        const char* accept_encoding;
        const std::string* body;  // null: nothing kept
    };
    const Case cases[] = {
        {"GET", "/js/app.mjs", "", &kScript},      {"HEAD", "/js/app.mjs", "gzip, br", &kScriptBr},
        {"POST", "/js/app.mjs", "", nullptr},      {"GET", "/nada.html", "", nullptr},
        {"GET", "/api/round", "", nullptr},        {"GET", "/admin/round", "", nullptr},
        {"GET", "/webhooks/asaas", "br", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpRequest request{c.method, c.path, "", "", "", "", c.accept_encoding, "10.0.0.2"};
        // kept_answer returns null for anything not a known page under GET or HEAD. An
        // Accept-Encoding that lists br selects the compressed body.
        const HttpAnswer* kept = router.kept_answer(request);
        ASSERT_EQ(kept != nullptr, c.body != nullptr);
        if (!kept) continue;
        EXPECT_EQ(*kept->body, *c.body);
        std::optional<HttpAnswer> routed;
        // The full routing path must produce the same body and headers as the kept answer, so
        // sending the kept one changes nothing for the client.
        router.handle(request, [&routed](HttpAnswer answer) { routed = std::move(answer); });
        ASSERT_TRUE(routed);
        EXPECT_EQ(routed->body, kept->body);
        EXPECT_EQ(routed->headers, kept->headers);
    }
}

}  // namespace
}  // namespace voxa_plena::server
