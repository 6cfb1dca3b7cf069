// Paying a charge as if the payer had scanned it, and the webhooks that follow.
#include "api.hpp"
#include "sim_json.hpp"

namespace voxa_plena::sim {

SimResponse SimApi::pay(const std::string& id) {
    SimPayment paid;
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

void SimApi::after_payment(const SimPayment& paid) {
    if (!webhooks_.enabled()) return;
    Behaviour now = behaviour();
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
