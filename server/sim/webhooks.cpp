/*
 * Builds the webhook events that a paid or refunded charge causes, and sends them. `event_for`
 * renders the charge with the event's own status inside an envelope holding the id, the event name
 * and the time, and serialises it once, so every copy of an event has the same body.
 * `WebhookSender` posts a body to its URL with the token header and records each attempt or drop
 * under its mutex. That lock keeps the deliveries list consistent while it is read from another
 * thread.
 */
#include "webhooks.hpp"

#include <algorithm>

#include "http.hpp"

namespace voxa_plena::sim {
namespace {

PlannedEvent event_for(const SimPayment& paid, const std::string& event, const std::string& status,
                       const std::string& event_id) {
    nlohmann::json body{
        {"id", event_id}, {"event", event}, {"dateCreated", timestamp_now()}, {"payment", payment_json(paid, status)}};
    return PlannedEvent{event_id, event, paid.id, body.dump()};
}

}  // namespace

std::vector<PlannedEvent> plan_events(const SimPayment& paid, const Behaviour& behaviour,
                                      const std::function<std::string()>& next_event_id) {
    // Ids are drawn before any reordering: RECEIVED gets the first id and CONFIRMED the second.
    // With both events, reordering and duplication on, the sending order is CONFIRMED, CONFIRMED,
    // RECEIVED, RECEIVED, with only two distinct ids.
    std::vector<PlannedEvent> events{event_for(paid, "PAYMENT_RECEIVED", "RECEIVED", next_event_id())};
    if (behaviour.both_events) events.push_back(event_for(paid, "PAYMENT_CONFIRMED", "CONFIRMED", next_event_id()));
    if (behaviour.reorder_webhooks) std::reverse(events.begin(), events.end());
    if (!behaviour.duplicate_webhooks) return events;
    std::vector<PlannedEvent> doubled;
    for (const auto& event : events) {
        doubled.push_back(event);
        doubled.push_back(event);
    }
    return doubled;
}

PlannedEvent refund_event(const SimPayment& refunded, const std::string& event_id) {
    return event_for(refunded, "PAYMENT_REFUNDED", "REFUNDED", event_id);
}

void WebhookSender::deliver(const PlannedEvent& event) {
    gateway::HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.headers = {"asaas-access-token: " + token_, "Content-Type: application/json", "User-Agent: voxa-pix-sim"};
    request.body = event.body;
    // Bounded timeouts keep an unreachable address from holding the scheduler's only thread for
    // long.
    request.connect_timeout_ms = 2000;
    request.total_timeout_ms = 5000;
    // Whatever status `http_exchange` answers is recorded as a real attempt, with `dropped` set to
    // false.
    record(event, gateway::http_exchange(request).status, false);
}

void WebhookSender::record_dropped(const PlannedEvent& event) { record(event, 0, true); }

void WebhookSender::record(const PlannedEvent& event, long status, bool dropped) {
    std::lock_guard lock(mutex_);
    deliveries_.push_back({{"eventId", event.event_id},
                           {"event", event.event},
                           {"paymentId", event.payment_id},
                           {"status", status},
                           {"dropped", dropped}});
}

nlohmann::json WebhookSender::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

}  // namespace voxa_plena::sim
