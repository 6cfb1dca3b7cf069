/*
 * Validates JSON changes to the simulator's Behaviour and renders a Behaviour back as JSON using
 * the same keys, so the output of a GET on /_sim/config can be posted back unchanged. Each key
 * goes to a typed setter that checks its kind and range, and a failure builds a Portuguese message
 * naming the key, the expected form and the value received. Changes go to a copy, which replaces
 * the original only if every key passes.
 */
#include "behaviour.hpp"

#include <nlohmann/json.hpp>

namespace voxa_plena::sim {
namespace {

using nlohmann::json;

constexpr long kMaxDelayMs = 3'600'000;
constexpr long kMaxCount = 1000;
constexpr long kMaxLatencyMs = 60'000;

Error bad_value(const std::string& key, const json& value, std::string_view expected) {
    return fail("valor inválido para " + key + ": esperado " + std::string(expected) + "; recebido " + value.dump());
}

template <class Number>
Status set_number(Number& target, const std::string& key, const json& value, long max) {
    // Only JSON integers pass, so 1.5, "5" and true are refused, and so is anything outside
    // 0..max; failCharges 1001 fails with "inteiro de 0 a 1000".
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > max) {
        return bad_value(key, value, "inteiro de 0 a " + std::to_string(max));
    }
    // The cast cannot overflow, because each max used here fits the field it is applied to.
    target = static_cast<Number>(value.get<long long>());
    return Done{};
}

Status set_flag(bool& target, const std::string& key, const json& value) {
    if (!value.is_boolean()) return bad_value(key, value, "true ou false");
    target = value.get<bool>();
    return Done{};
}

Status set_events(bool& both, const std::string& key, const json& value) {
    // A non-string value compares unequal to both words, so it is refused too.
    if (value != "both" && value != "received") return bad_value(key, value, "\"both\" ou \"received\"");
    both = value == "both";
    return Done{};
}

Status apply_one(Behaviour& b, const std::string& key, const json& value) {
    if (key == "autoPayMs") return set_number(b.auto_pay_ms, key, value, kMaxDelayMs);
    if (key == "webhookEvents") return set_events(b.both_events, key, value);
    if (key == "duplicateWebhooks") return set_flag(b.duplicate_webhooks, key, value);
    if (key == "reorderWebhooks") return set_flag(b.reorder_webhooks, key, value);
    if (key == "dropWebhooks") return set_flag(b.drop_webhooks, key, value);
    if (key == "webhookDelayMs") return set_number(b.webhook_delay_ms, key, value, kMaxDelayMs);
    if (key == "failCharges") return set_number(b.fail_charges, key, value, kMaxCount);
    if (key == "failChargesAfterCreate") return set_number(b.fail_charges_after_create, key, value, kMaxCount);
    if (key == "failRefunds") return set_number(b.fail_refunds, key, value, kMaxCount);
    if (key == "latencyMs") return set_number(b.latency_ms, key, value, kMaxLatencyMs);
    // An unknown key fails the whole change, because apply_behaviour_json stops at the first
    // error.
    return fail("opção desconhecida do simulador: " + key);
}

}  // namespace

json behaviour_json(const Behaviour& b) {
    return json{{"autoPayMs", b.auto_pay_ms},
                {"webhookEvents", b.both_events ? "both" : "received"},
                {"duplicateWebhooks", b.duplicate_webhooks},
                {"reorderWebhooks", b.reorder_webhooks},
                {"dropWebhooks", b.drop_webhooks},
                {"webhookDelayMs", b.webhook_delay_ms},
                {"failCharges", b.fail_charges},
                {"failChargesAfterCreate", b.fail_charges_after_create},
                {"failRefunds", b.fail_refunds},
                {"latencyMs", b.latency_ms}};
}

Status apply_behaviour_json(Behaviour& behaviour, const json& changes) {
    if (!changes.is_object()) return fail("a configuração do simulador deve ser um objeto JSON");
    // Working on a copy makes the change all-or-nothing: with {"failCharges": 2, "latencyMs": -1}
    // neither field changes.
    Behaviour changed = behaviour;
    for (const auto& [key, value] : changes.items()) {
        if (auto applied = apply_one(changed, key, value); !applied) return applied;
    }
    behaviour = changed;
    return Done{};
}

}  // namespace voxa_plena::sim
