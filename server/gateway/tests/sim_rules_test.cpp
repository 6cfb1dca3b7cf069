/*
 * Tests the simulator's pure rules. plan_events turns a paid charge into webhook deliveries
 * according to a behaviour. apply_behaviour_json validates behaviour JSON all-or-nothing,
 * parse_options reads the command line into Options, and query_value decodes one value from a URL
 * query. plan_events takes an id generator, and counting its calls shows that one id is drawn per
 * event kind in natural order, before any reordering or duplication. Behaviour needs equality so
 * whole structs can be compared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "options.hpp"
#include "query.hpp"
#include "webhooks.hpp"

namespace voxa_plena::sim {
namespace {

struct PlanCase {
    std::string name;
    nlohmann::json behaviour;
    std::vector<std::string> sent;  // event name and id, in order
};

class PlanEvents : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanEvents, WhenAChargeIsPaidThenTheDeliveriesFollowTheBehaviour) {
    Behaviour behaviour;
    // An empty JSON object leaves every field at its default, which the first case shows sends
    // both events in order.
    ASSERT_TRUE(apply_behaviour_json(behaviour, GetParam().behaviour).ok());
    SimPayment paid;
    paid.id = "pay_1";
    paid.value_cents = 500;
    paid.external_reference = "vote-1";
    paid.status = "RECEIVED";
    int next = 0;
    std::vector<std::string> sent;
    // The generator numbers ids evt_1, evt_2 and so on, so the sent list shows both the delivery
    // order and which call produced each id.
    for (const auto& event : plan_events(paid, behaviour, [&] { return "evt_" + std::to_string(++next); })) {
        sent.push_back(event.event + " " + event.event_id);
        auto body = nlohmann::json::parse(event.body);
        // Every body must repeat its own event id and carry the charge's external reference.
        EXPECT_EQ(body["id"], event.event_id);
        EXPECT_EQ(body["payment"]["externalReference"], "vote-1");
    }
    EXPECT_EQ(sent, GetParam().sent);
}

// With reordering, evt_2 still belongs to PAYMENT_CONFIRMED, so ids are assigned before the swap.
// Duplicates repeat the same id, which lets a receiver drop them by id. When both options are
// combined, each duplicate pair stays together after the swap.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanEvents,
    ::testing::Values(
        PlanCase{"both_in_order", nlohmann::json::object(), {"PAYMENT_RECEIVED evt_1", "PAYMENT_CONFIRMED evt_2"}},
        PlanCase{"received_only", {{"webhookEvents", "received"}}, {"PAYMENT_RECEIVED evt_1"}},
        PlanCase{"reordered", {{"reorderWebhooks", true}}, {"PAYMENT_CONFIRMED evt_2", "PAYMENT_RECEIVED evt_1"}},
        PlanCase{
            "duplicated_keep_ids",
            {{"duplicateWebhooks", true}},
            {"PAYMENT_RECEIVED evt_1", "PAYMENT_RECEIVED evt_1", "PAYMENT_CONFIRMED evt_2", "PAYMENT_CONFIRMED evt_2"}},
        PlanCase{"reordered_and_duplicated",
                 {{"duplicateWebhooks", true}, {"reorderWebhooks", true}},
                 {"PAYMENT_CONFIRMED evt_2", "PAYMENT_CONFIRMED evt_2", "PAYMENT_RECEIVED evt_1",
                  "PAYMENT_RECEIVED evt_1"}}),
    [](const auto& row) { return row.param.name; });

TEST(ApplyBehaviour, WhenOneValueIsBadThenNothingChanges) {
    Behaviour behaviour;
    // dropWebhooks is valid and failCharges is not; comparing with Behaviour{} afterwards shows
    // the valid field was not applied either.
    auto applied = apply_behaviour_json(behaviour, {{"dropWebhooks", true}, {"failCharges", -1}});
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), "valor inválido para failCharges: esperado inteiro de 0 a 1000; recebido -1");
    EXPECT_EQ(behaviour, Behaviour{});
}

struct OptionsCase {
    std::string name;
    std::vector<std::string> args;
    const char* env_key;
    std::string error;  // empty: accepted
};

class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, WhenTheCommandLineIsReadThenBadOnesAreNamed) {
    auto options = parse_options(GetParam().args, GetParam().env_key, nullptr);
    // Success maps to an empty string, so one column holds both outcomes.
    EXPECT_EQ(options.ok() ? std::string() : options.error(), GetParam().error);
}

// The key must come from a flag or the environment. Ports run from 0 to 65535. A joined "-5" fails
// the non-negative check. A webhook URL needs a token from a flag or the environment. Plain http
// is accepted only on 127.0.0.1. The event mode accepts only "both" or "received".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptions,
    ::testing::Values(
        OptionsCase{"key_from_environment", {"--port", "0"}, "k", ""},
        OptionsCase{
            "no_key", {"--port=0"}, nullptr, "informe a chave de API do simulador (--api-key ou VOXA_PIX_SIM_API_KEY)"},
        OptionsCase{"port_too_big",
                    {"--port", "70000", "--api-key", "k"},
                    nullptr,
                    "--port espera de 0 a 65535; recebido 70000"},
        OptionsCase{"negative_delay",
                    {"--auto-pay-ms=-5"},
                    "k",
                    "--auto-pay-ms espera um inteiro não negativo; recebido \"-5\""},
        OptionsCase{"unknown_flag", {"--pay-everything"}, "k", "opção desconhecida: --pay-everything"},
        OptionsCase{"missing_value", {"--webhook-url"}, "k", "--webhook-url sem valor"},
        OptionsCase{"webhook_without_token",
                    {"--webhook-url", "http://127.0.0.1:9/h"},
                    "k",
                    "--webhook-url pede --webhook-token (ou VOXA_PIX_SIM_WEBHOOK_TOKEN)"},
        OptionsCase{"webhook_in_clear_elsewhere",
                    {"--webhook-url", "http://example.com/h", "--webhook-token", "t"},
                    "k",
                    "--webhook-url deve ser https, ou http em 127.0.0.1, sem usuário nem senha"},
        OptionsCase{"bad_event_mode",
                    {"--webhook-events", "all"},
                    "k",
                    "valor inválido para webhookEvents: esperado \"both\" ou \"received\"; recebido \"all\""}),
    [](const auto& row) { return row.param.name; });

TEST(ParseOptions, WhenEveryFlagIsGivenThenEachLandsInItsPlace) {
    auto options = parse_options(
        {"--port", "8123", "--api-key=flag-key", "--webhook-url", "http://127.0.0.1:9/h", "--webhook-token", "tok",
         "--auto-pay-ms", "250", "--webhook-events", "received", "--duplicate-webhooks", "--reorder-webhooks",
         "--drop-webhooks", "--webhook-delay-ms=40", "--fail-charges", "2", "--fail-charges-after-create", "1"},
        "env-key", "env-token");
    ASSERT_TRUE(options.ok()) << options.error();
    const Options& o = options.value();
    EXPECT_EQ(o.port, 8123);
    EXPECT_EQ(o.api_key, "flag-key");
    EXPECT_EQ(o.webhook_url, "http://127.0.0.1:9/h");
    EXPECT_EQ(o.webhook_token, "tok");
    // Behaviour is built by position, so this line depends on its field order; the values follow
    // the flags in order: 250, the event mode, the three switches, 40, 2 and 1.
    EXPECT_EQ(o.behaviour, (Behaviour{250, false, true, true, true, 40, 2, 1}));
}

struct QueryCase {
    std::string query;
    std::optional<std::string> value;
};

class QueryValue : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryValue, WhenAQueryIsReadThenTheNamedValueIsDecoded) {
    // The name looked up is fixed, so every case varies only the query.
    EXPECT_EQ(query_value(GetParam().query, "externalReference"), GetParam().value) << GetParam().query;
}

// Escapes %26, %3D and %20 decode, and '+' becomes a space. Broken escapes stay literal: "%zz%4",
// a lone "%", and the first '%' and the trailing "%2" in "%%41%2". %2B and %2b both give '+'. %00
// gives an embedded NUL, hence the 3-byte string. The first repeat wins, names are decoded before
// matching, a name without '=' gives an empty value, and a longer name or an empty query gives
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryValue,
    ::testing::Values(QueryCase{"externalReference=vote-1", "vote-1"},
                      QueryCase{"offset=0&externalReference=a%26b%3Dc%20d", "a&b=c d"},
                      QueryCase{"externalReference=a+b", "a b"}, QueryCase{"externalReference=%zz%4", "%zz%4"},
                      QueryCase{"externalReference=%", "%"}, QueryCase{"externalReference=%%41%2", "%A%2"},
                      QueryCase{"externalReference=%2B+%2b", "+ +"},
                      QueryCase{"externalReference=a%00b", std::string("a\0b", 3)},
                      QueryCase{"externalReference=%C3%A9&externalReference=x", "é"},
                      QueryCase{"external%52eference=encoded-name", "encoded-name"}, QueryCase{"externalReference", ""},
                      QueryCase{"externalReferences=x", std::nullopt}, QueryCase{"", std::nullopt}));

}  // namespace
}  // namespace voxa_plena::sim
