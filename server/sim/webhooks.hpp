#pragma once
// The webhook deliveries that a payment causes, and their sending to the configured address.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "behaviour.hpp"
#include "ledger.hpp"

namespace voxa_plena::sim {

struct PlannedEvent {
    std::string event_id;
    std::string event;
    std::string payment_id;
    std::string body;
};

// In sending order: PAYMENT_RECEIVED (then PAYMENT_CONFIRMED), reversed when reordering,
// each sent twice in a row when duplicating; a repeat keeps its event id.
std::vector<PlannedEvent> plan_events(const SimPayment& paid, const Behaviour& behaviour,
                                      const std::function<std::string()>& next_event_id);

// PAYMENT_REFUNDED for a charge just refunded.
PlannedEvent refund_event(const SimPayment& refunded, const std::string& event_id);

class WebhookSender {
public:
    WebhookSender(std::string url, std::string token) : url_(std::move(url)), token_(std::move(token)) {}

    bool enabled() const { return !url_.empty(); }
    void deliver(const PlannedEvent& event);  // blocking; runs on the scheduler's thread
    void record_dropped(const PlannedEvent& event);
    nlohmann::json deliveries() const;  // every delivery so far, with the answer's status (0: none)

private:
    void record(const PlannedEvent& event, long status, bool dropped);

    std::string url_;
    std::string token_;
    mutable std::mutex mutex_;
    nlohmann::json deliveries_ = nlohmann::json::array();
};

}  // namespace voxa_plena::sim
