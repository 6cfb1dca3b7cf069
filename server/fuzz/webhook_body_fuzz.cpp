// A webhook delivery over any body: what parses writes back as JSON that parses to the same event
// (amounts included, so reais and cents convert both ways), and no decision ever counts a payment
// twice or for an amount other than the one charged.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "gateway.hpp"
#include "money.hpp"

namespace {

using nlohmann::json;
using voxa_plena::gateway::WebhookAction;
using voxa_plena::gateway::WebhookEvent;

bool same(const WebhookEvent& a, const WebhookEvent& b) {
    return a.event_id == b.event_id && a.event == b.event && a.payment.id == b.payment.id &&
           a.payment.status == b.payment.status && a.payment.value_cents == b.payment.value_cents &&
           a.payment.external_reference == b.payment.external_reference;
}

// Writes the event back in the same field layout, with the amount converted from cents back to
// reais.
std::string written(const WebhookEvent& event) {
    json body{{"id", event.event_id}, {"event", event.event}};
    const auto& payment = event.payment;
    // The payment object is written only when some field is non-empty or non-zero, so an event
    // whose payment fields are all empty and zero comes back with no payment key.
    if (!payment.id.empty() || !payment.status.empty() || payment.value_cents != 0 ||
        !payment.external_reference.empty()) {
        body["payment"] = {{"id", payment.id},
                           {"status", payment.status},
                           {"value", voxa_plena::gateway::reais_json(payment.value_cents)},
                           {"externalReference", payment.external_reference}};
    }
    return body.dump();
}

void check_decisions(const WebhookEvent& event) {
    // Four known statuses, two amounts and two seen flags give sixteen decisions for every event
    // that parses.
    for (const char* status : {"pending", "expired", "confirmed", "late"}) {
        // The charged amount and one cent more, so a mismatched amount must never lead to a
        // confirmation.
        for (long long amount : {event.payment.value_cents, event.payment.value_cents + 1}) {
            for (bool seen : {false, true}) {
                std::optional<voxa_plena::gateway::KnownPayment> known{{status, amount, true}};
                auto action = voxa_plena::gateway::decide_webhook(event, known, seen);
                // Any confirming action must come from an unseen payment, the exact amount, a paid
                // status in the event and a known status of pending or expired.
                if (action == WebhookAction::confirm || action == WebhookAction::confirm_late) {
                    FUZZ_CHECK(!seen);
                    FUZZ_CHECK(amount == event.payment.value_cents);
                    FUZZ_CHECK(voxa_plena::gateway::is_paid_status(event.payment.status));
                    FUZZ_CHECK(std::string_view(status) == "pending" || std::string_view(status) == "expired");
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto event = voxa_plena::gateway::parse_webhook(body);
    if (!event) {
        FUZZ_CHECK(!event.error().empty());
        return 0;
    }
    // The round trip through written must parse and compare equal on every field that same checks.
    auto again = voxa_plena::gateway::parse_webhook(written(event.value()));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(same(again.value(), event.value()));
    check_decisions(event.value());
    return 0;
}
