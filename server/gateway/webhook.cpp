/*
 * Reads Asaas webhook bodies into a WebhookEvent, checks the delivery token, and picks an action
 * for each event. parse_webhook takes the top-level id and event, and hands any payment object to
 * payment_of. decide_webhook then applies its checks in a fixed order: event kind, repeat
 * delivery, unknown payment, money already counted, and amount mismatch. An event that passes
 * every check is confirmed, marked late when its round is closed.
 */
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "gateway.hpp"
#include "money.hpp"

namespace voxa_plena::gateway {
namespace {

using nlohmann::json;

Error invalid(std::string_view why) { return fail("webhook do Asaas inválido: " + std::string(why)); }

bool is_text(const json& object, const char* key) { return object.contains(key) && object[key].is_string(); }

std::string text_or_empty(const json& object, const char* key) {
    return is_text(object, key) ? object[key].get<std::string>() : std::string();
}

Result<PaymentInfo> payment_of(const json& payment) {
    if (!payment.is_object() || !is_text(payment, "id")) return invalid("cobrança sem id");
    // Missing status or externalReference become empty strings, and a missing value stays 0.
    PaymentInfo info{payment["id"].get<std::string>(), text_or_empty(payment, "status"), 0,
                     text_or_empty(payment, "externalReference")};
    if (payment.contains("value")) {
        auto cents = cents_from_reais(payment["value"]);
        // A value present but not convertible fails the whole event rather than leaving 0 cents.
        if (!cents) return invalid("valor da cobrança não é um número em reais");
        info.value_cents = *cents;
    }
    return info;
}

// The statuses a payment takes once its money was counted in, or kept to be given back.
bool money_arrived(std::string_view status) {
    return status == "confirmed" || status == "late" || status == "refund-pending" || status == "refunded";
}

bool is_money_in_event(const WebhookEvent& event) {
    return (event.event == "PAYMENT_RECEIVED" || event.event == "PAYMENT_CONFIRMED") &&
           is_paid_status(event.payment.status);
}

}  // namespace

// Events without a payment (account or transfer events) parse with an empty one, so they can be acknowledged.
Result<WebhookEvent> parse_webhook(std::string_view body) {
    // With exceptions turned off, malformed JSON yields a discarded value; that is not an object,
    // so the next line rejects it.
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) return invalid("o corpo não é um objeto JSON");
    if (!is_text(parsed, "id") || !is_text(parsed, "event")) return invalid("faltam id ou event");
    WebhookEvent event{parsed["id"].get<std::string>(), parsed["event"].get<std::string>(), {}};
    // A null payment counts as absent, so the event keeps the empty payment.
    if (parsed.contains("payment") && !parsed["payment"].is_null()) {
        auto payment = payment_of(parsed["payment"]);
        if (!payment) return fail(payment.error());
        event.payment = std::move(payment).value();
    }
    return event;
}

// An unset token never matches: a server without one must refuse every delivery.
bool webhook_token_matches(std::string_view given, std::string_view expected) {
    if (expected.empty() || given.size() != expected.size()) return false;
    // The sizes must already be equal here, because sodium_memcmp compares a fixed number of
    // bytes, in time that does not depend on where they differ.
    return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

WebhookAction decide_webhook(const WebhookEvent& event, const std::optional<KnownPayment>& known,
                             bool event_seen_before) {
    // Because of this order, a repeated delivery of an event that is not money-in reports
    // ignore_other_event, never ignore_duplicate.
    if (!is_money_in_event(event)) return WebhookAction::ignore_other_event;
    if (event_seen_before) return WebhookAction::ignore_duplicate;
    if (!known) return WebhookAction::ignore_unknown;
    if (money_arrived(known->status)) return WebhookAction::already_confirmed;
    // The amount is checked only for payments not yet counted; for example, a known 1000 cents
    // against 999 sent gives reject_amount.
    if (event.payment.value_cents != known->amount_cents) return WebhookAction::reject_amount;
    return known->round_open ? WebhookAction::confirm : WebhookAction::confirm_late;
}

}  // namespace voxa_plena::gateway
