/*
 * Tests the gateway's webhook handling in three steps. parse_webhook turns the provider's JSON
 * into a WebhookEvent, and webhook_token_matches compares the header token with the configured
 * one. decide_webhook then picks a WebhookAction from the event, what the server knows about the
 * payment, and whether this event id was already seen. The tables fix each refusal text and each
 * action.
 */
#include <gtest/gtest.h>

#include "gateway.hpp"

namespace voxa_plena::gateway {
namespace {

TEST(ParseWebhook, WhenAsaasSendsAPaymentEventThenItsFieldsAreRead) {
    // The event id with '&' must come back verbatim, and fields the gateway does not read, such as
    // netValue or billingType, are ignored.
    auto event = parse_webhook(R"({"id":"evt_05b7&3686","event":"PAYMENT_RECEIVED","dateCreated":"2024-06-12 16:45:03",
        "payment":{"object":"payment","id":"pay_080225913252","value":10.1,"status":"RECEIVED",
                   "externalReference":"vote-7","billingType":"PIX","netValue":9.61}})");
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_EQ(event.value().event_id, "evt_05b7&3686");
    EXPECT_EQ(event.value().event, "PAYMENT_RECEIVED");
    const PaymentInfo& payment = event.value().payment;
    EXPECT_EQ(payment.id, "pay_080225913252");
    EXPECT_EQ(payment.status, "RECEIVED");
    // The amount arrives in reais as a JSON number, so 10.1 must become 1010 cents.
    EXPECT_EQ(payment.value_cents, 1010);
    EXPECT_EQ(payment.external_reference, "vote-7");
}

TEST(ParseWebhook, WhenTheEventHasNoPaymentThenItStillParsesToBeAcknowledged) {
    // An event of another kind with no payment object still parses, leaving the payment id empty,
    // so it can be acknowledged.
    auto event = parse_webhook(R"({"id":"evt_1","event":"TRANSFER_DONE","transfer":{"id":"t1"}})");
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_EQ(event.value().event, "TRANSFER_DONE");
    EXPECT_TRUE(event.value().payment.id.empty());
}

struct BadBody {
    std::string name;
    std::string body;
    std::string error;
};

class RefuseWebhook : public ::testing::TestWithParam<BadBody> {};

TEST_P(RefuseWebhook, WhenTheBodyIsUnusableThenTheReasonIsGiven) {
    auto event = parse_webhook(GetParam().body);
    ASSERT_FALSE(event.ok());
    // Every refusal shares the prefix, so the table holds only the specific reason.
    EXPECT_EQ(event.error(), "webhook do Asaas inválido: " + GetParam().error);
}

// Any non-object body, including an array, gets one message. id and event must both be present and
// be strings. A payment object must have an id. The value must be a number with no more than two
// decimal places, so "5,00" as text and 5.001 are both refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefuseWebhook,
    ::testing::Values(
        BadBody{"not_json", "PAYMENT_RECEIVED", "o corpo não é um objeto JSON"},
        BadBody{"array", "[]", "o corpo não é um objeto JSON"},
        BadBody{"no_event_id", R"({"event":"PAYMENT_RECEIVED","payment":{"id":"p"}})", "faltam id ou event"},
        BadBody{"numeric_event", R"({"id":"e","event":3})", "faltam id ou event"},
        BadBody{"payment_without_id", R"({"id":"e","event":"PAYMENT_RECEIVED","payment":{"value":5}})",
                "cobrança sem id"},
        BadBody{"value_as_text", R"({"id":"e","event":"PAYMENT_RECEIVED","payment":{"id":"p","value":"5,00"}})",
                "valor da cobrança não é um número em reais"},
        BadBody{"value_below_a_cent", R"({"id":"e","event":"PAYMENT_RECEIVED","payment":{"id":"p","value":5.001}})",
                "valor da cobrança não é um número em reais"}),
    [](const auto& row) { return row.param.name; });

struct TokenCase {
    std::string name;
    std::string given;
    std::string expected;
    bool matches;
};

class WebhookToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(WebhookToken, WhenComparedThenOnlyTheExactConfiguredTokenMatches) {
    // The token matches only when it is byte-for-byte equal: a prefix, a longer value or a changed
    // last byte all fail.
    EXPECT_EQ(webhook_token_matches(GetParam().given, GetParam().expected), GetParam().matches);
}

// With no token configured, even an empty header does not match, so such a server accepts no
// webhook.
INSTANTIATE_TEST_SUITE_P(Cases, WebhookToken,
                         ::testing::Values(TokenCase{"same", "s3cr3t-token", "s3cr3t-token", true},
                                           TokenCase{"last_byte_differs", "s3cr3t-tokeN", "s3cr3t-token", false},
                                           TokenCase{"prefix", "s3cr3t", "s3cr3t-token", false},
                                           TokenCase{"longer", "s3cr3t-token!", "s3cr3t-token", false},
                                           TokenCase{"missing_header", "", "s3cr3t-token", false},
                                           TokenCase{"none_configured", "", "", false}),
                         [](const auto& row) { return row.param.name; });

struct DecisionCase {
    std::string name;
    std::string event;
    std::string status;  // of the payment inside the event
    long long value_cents;
    std::optional<KnownPayment> known;
    bool seen_before;
    WebhookAction action;
};

class DecideWebhook : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecideWebhook, WhenAnEventMeetsWhatTheServerKnowsThenTheActionFollows) {
    const DecisionCase& c = GetParam();
    // The event and payment ids are fixed; only the table's fields vary.
    WebhookEvent event{"evt_1", c.event, PaymentInfo{"pay_1", c.status, c.value_cents, "vote-1"}};
    EXPECT_EQ(decide_webhook(event, c.known, c.seen_before), c.action);
}

// These two differ only in the third field, which the cases use to tell an open round from one
// that has ended.
const KnownPayment kPendingOpen{"pending", 1000, true};
const KnownPayment kPendingClosed{"pending", 1000, false};

// A known, unseen, pending payment is confirmed, or confirmed late when its round is closed. A
// seen event id gives ignore_duplicate, an unknown payment gives ignore_unknown, and a payment
// already confirmed or late gives already_confirmed. One cent more or less is rejected. Other
// event kinds, and a received event whose payment status is refunded, give ignore_other_event even
// when the payment is unknown and the id repeated, so the event check wins over those two.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideWebhook,
    ::testing::Values(DecisionCase{"received_in_open_round", "PAYMENT_RECEIVED", "RECEIVED", 1000, kPendingOpen, false,
                                   WebhookAction::confirm},
                      DecisionCase{"confirmed_in_open_round", "PAYMENT_CONFIRMED", "CONFIRMED", 1000, kPendingOpen,
                                   false, WebhookAction::confirm},
                      DecisionCase{"paid_after_round_ended", "PAYMENT_RECEIVED", "RECEIVED", 1000, kPendingClosed,
                                   false, WebhookAction::confirm_late},
                      DecisionCase{"repeat_of_an_applied_event", "PAYMENT_RECEIVED", "RECEIVED", 1000, kPendingOpen,
                                   true, WebhookAction::ignore_duplicate},
                      DecisionCase{"not_ours", "PAYMENT_RECEIVED", "RECEIVED", 1000, std::nullopt, false,
                                   WebhookAction::ignore_unknown},
                      DecisionCase{"second_event_after_confirming", "PAYMENT_CONFIRMED", "CONFIRMED", 1000,
                                   KnownPayment{"confirmed", 1000, true}, false, WebhookAction::already_confirmed},
                      DecisionCase{"second_event_of_a_late_payment", "PAYMENT_CONFIRMED", "CONFIRMED", 1000,
                                   KnownPayment{"late", 1000, false}, false, WebhookAction::already_confirmed},
                      DecisionCase{"paid_less", "PAYMENT_RECEIVED", "RECEIVED", 999, kPendingOpen, false,
                                   WebhookAction::reject_amount},
                      DecisionCase{"paid_more", "PAYMENT_RECEIVED", "RECEIVED", 1001, kPendingOpen, false,
                                   WebhookAction::reject_amount},
                      DecisionCase{"created_event", "PAYMENT_CREATED", "PENDING", 1000, kPendingOpen, false,
                                   WebhookAction::ignore_other_event},
                      DecisionCase{"refund_event", "PAYMENT_REFUNDED", "REFUNDED", 1000, kPendingOpen, false,
                                   WebhookAction::ignore_other_event},
                      DecisionCase{"received_event_of_a_refunded_payment", "PAYMENT_RECEIVED", "REFUNDED", 1000,
                                   kPendingOpen, false, WebhookAction::ignore_other_event},
                      DecisionCase{"other_event_of_an_unknown_payment_repeated", "PAYMENT_OVERDUE", "OVERDUE", 1000,
                                   std::nullopt, true, WebhookAction::ignore_other_event}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace voxa_plena::gateway
