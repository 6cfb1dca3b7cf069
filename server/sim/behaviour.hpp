#pragma once
// How the simulator misbehaves on purpose; set at start by flags and later through /_sim/config.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "result.hpp"

namespace voxa_plena::sim {

struct Behaviour {
    long auto_pay_ms = 0;             // 0: charges wait for /_sim/payments/<id>/pay
    bool both_events = true;          // PAYMENT_RECEIVED then PAYMENT_CONFIRMED; false: PAYMENT_RECEIVED only
    bool duplicate_webhooks = false;  // every delivery sent twice with the same event id
    bool reorder_webhooks = false;    // a payment's events sent last first
    bool drop_webhooks = false;       // nothing sent; the deliveries list shows them as dropped
    long webhook_delay_ms = 0;
    int fail_charges = 0;               // the next N charge creations answer 503 and create nothing
    int fail_charges_after_create = 0;  // the next N create the charge and still answer 502
    int fail_refunds = 0;               // the next N refunds answer 503 and give nothing back
    long latency_ms = 0;                // every /v3 answer waits this long, as a distant gateway would
    bool operator==(const Behaviour&) const = default;
};

nlohmann::json behaviour_json(const Behaviour& behaviour);

// Applies the keys present; on a bad value nothing changes.
Status apply_behaviour_json(Behaviour& behaviour, const nlohmann::json& changes);

}  // namespace voxa_plena::sim
