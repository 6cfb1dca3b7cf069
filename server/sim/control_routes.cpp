// Paying a charge as if the payer had scanned it, refunding it, and the webhooks that follow.
#include "api.hpp"
#include "money.hpp"
#include "sim_json.hpp"

namespace voxa_plena::sim {

SimResponse SimApi::pay(const std::string& id) {
    SimPayment paid;
    // paid is read only on the paid outcome; the other two outcomes return before using it.
    switch (ledger_.mark_received(id, paid)) {
    case PayOutcome::unknown:
        return asaas_error(404, "not_found", "Cobrança não encontrada.");
    case PayOutcome::not_pending:
        return asaas_error(409, "already_paid", "A cobrança não está pendente.");
    case PayOutcome::paid:
        break;
    }
    after_payment(paid);
    return json_response(200, payment_json(paid));
}

// Only whole refunds: a partial `value` is refused rather than silently made whole.
SimResponse SimApi::refund(const std::string& id, const nlohmann::json& body) {
    // As with charges, an injected 503 is spent before the id or the body is checked.
    if (take_failure(&Behaviour::fail_refunds) > 0) {
        return asaas_error(503, "service_unavailable", "Serviço temporariamente indisponível.");
    }
    if (!body.is_object()) return asaas_error(400, "invalid_refund", "O corpo deve ser um objeto JSON.");
    auto existing = ledger_.payment(id);
    if (!existing) return asaas_error(404, "not_found", "Cobrança não encontrada.");
    // cents_from_reais gives an empty optional for an unreadable value, which never equals the
    // stored cents, so such a value is refused as partial.
    if (body.contains("value") && gateway::cents_from_reais(body["value"]) != existing->value_cents) {
        return asaas_error(400, "invalid_value", "O simulador só faz a devolução do valor total.");
    }
    std::string description = body.contains("description") && body["description"].is_string()
                                  ? body["description"].get<std::string>()
                                  : std::string();
    SimPayment refunded;
    // The ledger's own answer decides between unknown and not paid, rather than the lookup above.
    switch (ledger_.refund(id, description, refunded)) {
    case RefundOutcome::unknown:
        return asaas_error(404, "not_found", "Cobrança não encontrada.");
    case RefundOutcome::not_paid:
        return asaas_error(400, "invalid_action", "Só é possível estornar uma cobrança recebida.");
    case RefundOutcome::refunded:
        break;
    }
    if (webhooks_.enabled()) {
        PlannedEvent event = refund_event(refunded, "evt_sim_" + std::to_string(next_event_++));
        // Scheduled at once, without the webhook_delay_ms or drop_webhooks handling that
        // after_payment applies to payment events.
        scheduler_.after(std::chrono::milliseconds(0), [this, event] { webhooks_.deliver(event); });
    }
    return json_response(200, payment_json(refunded));
}

SimResponse SimApi::overdue(const std::string& id) {
    // mark_overdue reports only success or failure, so an unknown id also answers 409 rather than
    // 404.
    if (!ledger_.mark_overdue(id)) return asaas_error(409, "not_pending", "A cobrança não está pendente.");
    return json_response(200, payment_json(*ledger_.payment(id)));
}

void SimApi::after_payment(const SimPayment& paid) {
    if (!webhooks_.enabled()) return;
    // One snapshot of the settings, so every event of this payment follows the same drop and delay
    // choices even if /_sim/config changes meanwhile.
    Behaviour now = behaviour();
    // Event ids come from the shared atomic counter, so they stay distinct across payments and
    // refunds.
    auto events = plan_events(paid, now, [this] { return "evt_sim_" + std::to_string(next_event_++); });
    for (const auto& event : events) {
        if (now.drop_webhooks) {
            webhooks_.record_dropped(event);
            continue;
        }
        scheduler_.after(std::chrono::milliseconds(now.webhook_delay_ms), [this, event] { webhooks_.deliver(event); });
    }
}

}  // namespace voxa_plena::sim
