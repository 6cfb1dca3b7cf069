// The real Asaas client against the real simulator on loopback, with a listener for its webhooks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "asaas_failure.hpp"
#include "base64.hpp"
#include "brcode.hpp"
#include "gateway.hpp"
#include "sim_process.hpp"
#include "webhook_listener.hpp"

namespace voxa_plena::gateway {
namespace {

using namespace std::chrono_literals;
using testing::SimProcess;
using testing::WebhookListener;

// The simulator is given this token for its webhooks, and each delivery is then checked against it
// with webhook_token_matches.
constexpr const char* kWebhookToken = "whk-token-55aa";

std::unique_ptr<Gateway> client_for(const SimProcess& sim, std::string key = testing::kSimKey) {
    // Each client is built from the simulator's base URL and the given key, so a test can pass a
    // wrong key instead.
    return make_asaas_client({sim.base_url(), std::move(key), 1000, 5000, 3});
}

std::vector<std::string> webhook_args(const WebhookListener& listener) {
    // These flags make the simulator post its webhooks to the listener, carrying the shared token.
    return {"--webhook-url", listener.url(), "--webhook-token", kWebhookToken};
}

// A customer and one charge of R$ 12,50 for the given payment id of ours.
Result<Charge> charge(Gateway& gateway, const std::string& reference) {
    auto customer = gateway.create_customer({"Ana Souza", "12345678909"});
    if (!customer) return fail(customer.error());
    // The reference is passed in the charge request; the tests later read it back as
    // external_reference from payment lookups and webhook bodies.
    return gateway.create_pix_charge({customer.value(), 1250, "2026-12-31", reference, "12 votos"});
}

std::vector<std::string> events_of(const std::vector<testing::Delivery>& deliveries) {
    std::vector<std::string> events;
    for (const auto& delivery : deliveries) {
        auto event = parse_webhook(delivery.body);
        // A parse failure puts its error text in the list in place of the event, so a mismatch
        // shows why.
        events.push_back(event ? event.value().event + " " + event.value().event_id : event.error());
    }
    return events;
}

nlohmann::json control_json(const SimProcess& sim, const std::string& path) {
    // Parsing runs without exceptions: an unparsable body becomes a discarded value, which the
    // assertions then fail to match.
    return nlohmann::json::parse(sim.control("GET", path).body, nullptr, false);
}

TEST(ClientAgainstSimulator, WhenAChargeIsPaidThenStatusAndSignedWebhooksFollow) {
    WebhookListener listener;
    SimProcess sim(webhook_args(listener));
    ASSERT_TRUE(sim.started());
    auto gateway = client_for(sim);
    auto created = charge(*gateway, "vote-42");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created.value().status, "PENDING");

    auto qr = gateway->pix_qr_code(created.value().id);
    ASSERT_TRUE(qr.ok()) << qr.error();
    auto code = parse_br_code(qr.value().payload);
    ASSERT_TRUE(code.ok()) << code.error();
    // The payload taken from the QR answer must carry the charge's 1250 cents.
    EXPECT_EQ(code.value().amount_cents, 1250);
    auto png = base64_decode(qr.value().encoded_image);
    ASSERT_TRUE(png.has_value());
    // The first byte of the decoded image is skipped, and the three signature letters that follow
    // are checked.
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    EXPECT_EQ(qr.value().expiration_date, "2026-12-31 23:59:59");

    auto before = gateway->payment(created.value().id);
    ASSERT_TRUE(before.ok()) << before.error();
    // Comparing as a tuple reports all three fields at once when any of them differs.
    EXPECT_EQ((std::tuple{before.value().status, before.value().value_cents, before.value().external_reference}),
              (std::tuple{std::string("PENDING"), 1250LL, std::string("vote-42")}));

    // The control path marks the charge paid, which should change its status and send the two
    // webhooks awaited below.
    EXPECT_EQ(sim.control("POST", "/_sim/payments/" + created.value().id + "/pay").status, 200);
    auto after = gateway->payment(created.value().id);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_TRUE(is_paid_status(after.value().status)) << after.value().status;

    // Returns the deliveries once two have arrived, or after at most five seconds.
    auto deliveries = listener.wait_for(2, 5s);
    ASSERT_EQ(deliveries.size(), 2u);
    for (const auto& delivery : deliveries) {
        EXPECT_TRUE(webhook_token_matches(delivery.token, kWebhookToken));
        auto event = parse_webhook(delivery.body);
        ASSERT_TRUE(event.ok()) << event.error();
        EXPECT_EQ(event.value().payment.id, created.value().id);
        EXPECT_EQ(event.value().payment.external_reference, "vote-42");
        // For a pending known payment of the same 1250 cents, either event must lead to confirm.
        EXPECT_EQ(decide_webhook(event.value(), KnownPayment{"pending", 1250, true}, false), WebhookAction::confirm);
    }
    EXPECT_EQ(events_of(deliveries),
              (std::vector<std::string>{"PAYMENT_RECEIVED evt_sim_1", "PAYMENT_CONFIRMED evt_sim_2"}));
}

struct DeliveryCase {
    std::string name;
    std::vector<std::string> flags;
    bool pay_by_hand;
    std::vector<std::string> events;
};

class SimulatorDeliveries : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(SimulatorDeliveries, WhenTheSimulatorIsToldToMisbehaveThenTheWebhooksShowIt) {
    WebhookListener listener;
    auto args = webhook_args(listener);
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    SimProcess sim(args);
    ASSERT_TRUE(sim.started());
    auto created = charge(*client_for(sim), "vote-7");
    ASSERT_TRUE(created.ok()) << created.error();
    if (GetParam().pay_by_hand) {
        ASSERT_EQ(sim.control("POST", "/_sim/payments/" + created.value().id + "/pay").status, 200);
    }
    auto expected = GetParam().events.size();
    // This lets the expected deliveries arrive. With none expected, it still waits up to 300 ms
    // for one, which would show an unwanted delivery.
    listener.wait_for(std::max<size_t>(expected, 1), expected == 0 ? 300ms : 5s);
    // A short grace period catches anything sent beyond what was expected.
    EXPECT_EQ(events_of(listener.wait_for(expected + 1, 150ms)), GetParam().events);
}

// duplicated expects each event twice under the same id, reordered expects the confirmed event
// first, and dropped expects nothing. paid_automatically relies on the auto-pay flag instead of
// the control call.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorDeliveries,
    ::testing::Values(
        DeliveryCase{"duplicated",
                     {"--duplicate-webhooks"},
                     true,
                     {"PAYMENT_RECEIVED evt_sim_1", "PAYMENT_RECEIVED evt_sim_1", "PAYMENT_CONFIRMED evt_sim_2",
                      "PAYMENT_CONFIRMED evt_sim_2"}},
        DeliveryCase{
            "reordered", {"--reorder-webhooks"}, true, {"PAYMENT_CONFIRMED evt_sim_2", "PAYMENT_RECEIVED evt_sim_1"}},
        DeliveryCase{"received_only", {"--webhook-events", "received"}, true, {"PAYMENT_RECEIVED evt_sim_1"}},
        DeliveryCase{"delayed",
                     {"--webhook-delay-ms", "100", "--webhook-events", "received"},
                     true,
                     {"PAYMENT_RECEIVED evt_sim_1"}},
        DeliveryCase{"dropped", {"--drop-webhooks"}, true, {}},
        DeliveryCase{"paid_automatically",
                     {"--auto-pay-ms", "50", "--webhook-events", "received"},
                     false,
                     {"PAYMENT_RECEIVED evt_sim_1"}}),
    [](const auto& row) { return row.param.name; });

TEST(ClientAgainstSimulator, WhenWebhooksAreDroppedThenTheSimulatorListsThemAsDropped) {
    WebhookListener listener;
    SimProcess sim(webhook_args(listener));
    ASSERT_TRUE(sim.started());
    // Dropping is switched on at run time through the config endpoint instead of the command-line
    // flag.
    ASSERT_EQ(sim.control("POST", "/_sim/config", R"({"dropWebhooks":true})").status, 200);
    auto created = charge(*client_for(sim), "vote-8");
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_EQ(sim.control("POST", "/_sim/payments/" + created.value().id + "/pay").status, 200);
    auto deliveries = control_json(sim, "/_sim/webhooks")["data"];
    ASSERT_EQ(deliveries.size(), 2u) << deliveries.dump();
    // The simulator still records both events, each marked dropped, while the listener receives
    // none.
    for (const auto& delivery : deliveries) EXPECT_EQ(delivery["dropped"], true);
    EXPECT_TRUE(listener.wait_for(1, 200ms).empty());
}

struct CreationFailure {
    std::string name;
    std::string config;
    std::string error;  // empty: the charge is created
    size_t charges;     // how many the simulator holds for the reference afterwards
};

class ChargeCreationFailures : public ::testing::TestWithParam<CreationFailure> {};

TEST_P(ChargeCreationFailures, WhenCreationFailsThenTheClientRetriesWithoutDuplicating) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    auto gateway = client_for(sim);
    auto customer = gateway->create_customer({"Ana Souza", "12345678909"});
    ASSERT_TRUE(customer.ok()) << customer.error();
    ASSERT_EQ(sim.control("POST", "/_sim/config", GetParam().config).status, 200);
    auto created = gateway->create_pix_charge({customer.value(), 500, "2026-12-31", "vote-9", "5 votos"});
    // An empty expected error means success; comparing strings prints the actual error when a row
    // fails.
    EXPECT_EQ(created.ok() ? std::string() : created.error(), GetParam().error);
    auto listed = control_json(sim, "/_sim/payments")["data"];
    // The count shows whether retries after a lost answer left a single charge, and that a gateway
    // that stays down leaves none.
    ASSERT_EQ(listed.size(), GetParam().charges) << listed.dump();
    if (created.ok()) {
        EXPECT_EQ(listed[0]["id"], created.value().id);
    }
}

// failChargesAfterCreate lets the simulator create the charge and then fail its answer; even five
// such failures must end in success with only one charge listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChargeCreationFailures,
    ::testing::Values(CreationFailure{"one_503", R"({"failCharges":1})", "", 1},
                      CreationFailure{"answer_lost_after_creating", R"({"failChargesAfterCreate":1})", "", 1},
                      CreationFailure{"answers_lost_every_time", R"({"failChargesAfterCreate":5})", "", 1},
                      CreationFailure{"down_for_longer_than_the_attempts", R"({"failCharges":5})",
                                      std::string(kGatewayUnavailable), 0}),
    [](const auto& row) { return row.param.name; });

TEST(ClientAgainstSimulator, WhenTheKeyIsWrongThenTheOperatorIsToldWithoutTheKey) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    const std::string wrong = "wrong-key-3c9e";
    auto gateway = client_for(sim, wrong);
    auto customer = gateway->create_customer({"Ana Souza", "12345678909"});
    ASSERT_FALSE(customer.ok());
    // The simulator refuses the wrong key, and the message points to the configuration without
    // echoing the key.
    EXPECT_EQ(customer.error(), "chave do Asaas recusada; confira a chave de API configurada no servidor");
    auto payment = gateway->payment("pay_000000000001");
    ASSERT_FALSE(payment.ok());
    // Neither the wrong key nor the simulator's real one may appear in this error either.
    EXPECT_EQ(payment.error().find(wrong), std::string::npos);
    EXPECT_EQ(payment.error().find(testing::kSimKey), std::string::npos);
}

TEST(ClientAgainstSimulator, WhenAsaasRefusesTheBodyThenItsOwnDescriptionIsShown) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    // cus_missing names no customer the simulator holds, so its own description follows the prefix
    // in the message.
    auto created = client_for(sim)->create_pix_charge({"cus_missing", 500, "2026-12-31", "vote-1", ""});
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "o Asaas recusou o pedido: Cliente inválido ou não informado.");
    auto missing = client_for(sim)->payment("pay_999");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "cobrança ou cliente não encontrado no Asaas (Cobrança não encontrada.)");
}

// A port that was just free: nothing listens there.
unsigned short closed_port() {
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reports
    // before the socket is closed.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

TEST(ClientAgainstSimulator, WhenNothingAnswersThenTheGatewayIsUnavailable) {
    std::string base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v3";
    // With nothing listening on the port, both calls must end with the generic unavailable
    // message.
    auto gateway = make_asaas_client({base, "k", 500, 1000, 2});
    auto customer = gateway->create_customer({"Ana Souza", "12345678909"});
    ASSERT_FALSE(customer.ok());
    EXPECT_EQ(customer.error(), kGatewayUnavailable);
    auto created = gateway->create_pix_charge({"cus_1", 500, "2026-12-31", "vote-1", ""});
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), kGatewayUnavailable);
}

TEST(ClientAgainstSimulator, WhenCallsFollowOneAnotherOnAThreadThenTheyShareOneConnection) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    auto gateway = client_for(sim);
    auto created = charge(*gateway, "vote-3");
    ASSERT_TRUE(created.ok()) << created.error();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(gateway->payment(created.value().id).ok());
        ASSERT_TRUE(gateway->pix_qr_code(created.value().id).ok());
    }
    auto stats = control_json(sim, "/_sim/stats");
    // Creating the customer and the charge takes two calls and the loop ten more, which gives 12.
    EXPECT_EQ(stats["calls"], 12);
    EXPECT_EQ(stats["connections"], 1) << stats.dump();  // the control calls too ride the same one
}

// Each thread a blocking caller, as the server's gateway workers are: with latency on, the
// simulator holds every answer back at the same time rather than one after another.
TEST(ClientAgainstSimulator, WhenTheGatewayIsSlowThenManyCallersWaitOutTheLatencyTogether) {
    // The simulator starts with 2000 ms of latency, which is turned off while the charge is made
    // and back on for the concurrent calls.
    SimProcess sim({"--latency-ms", "2000"});
    ASSERT_TRUE(sim.started());
    auto gateway = client_for(sim);
    ASSERT_EQ(sim.control("POST", "/_sim/config", R"({"latencyMs":0})").status, 200);
    auto created = charge(*gateway, "vote-5");
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_EQ(sim.control("POST", "/_sim/config", R"({"latencyMs":2000})").status, 200);
    constexpr int kCallers = 24;
    std::atomic<int> answered = 0;
    // The latch holds every thread until all 24 have started, so their calls go out together.
    std::latch ready(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            ready.arrive_and_wait();
            // Only calls that succeeded are counted; answered is atomic because every thread
            // writes it.
            if (gateway->payment(created.value().id).ok()) ++answered;
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(answered, kCallers);
    auto stats = control_json(sim, "/_sim/stats");
    // Zero in flight after every join shows each held answer was completed.
    EXPECT_EQ(stats["inFlight"], 0);
    // Answers held back one after another would never overlap beyond the simulator's few threads;
    // a loaded machine may start a caller late, so not every one need be counted.
    EXPECT_GE(stats["maxInFlight"].get<int>(), kCallers / 2) << stats.dump();
    // The latency is really there: one call takes at least that long.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(gateway->payment(created.value().id).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
    // Latency is reset and read back, which checks that the config endpoint reports the current
    // value.
    ASSERT_EQ(sim.control("POST", "/_sim/config", R"({"latencyMs":0})").status, 200);
    EXPECT_EQ(control_json(sim, "/_sim/config")["latencyMs"], 0);
}

TEST(ClientAgainstSimulator, WhenTheSimulatorIsToldToStopThenItExitsCleanly) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.control("GET", "/_sim/config").status, 200);
    // stop must return 0 once the simulator has left after the stop request.
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace voxa_plena::gateway
