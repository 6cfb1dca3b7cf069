/*
 * Dispatches each simulator request after checking its access_token against the configured API
 * key. Paths under /v3 go to the Asaas-style handlers, paths under /_sim go to the test controls,
 * and anything else gets a 404. Calls under /v3 are counted in stats_ as they enter, and the
 * listener must call answered with the returned response once it is written or dropped, so
 * in_flight falls back while max_in_flight keeps the peak. behaviour_ and stats_ each have their
 * own mutex because handlers run on several listener threads at once.
 */
#include "api.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "gateway.hpp"
#include "sim_json.hpp"

namespace voxa_plena::sim {
namespace {

// Splits on '/' and drops empty pieces, so leading, trailing and doubled slashes are ignored:
// "/v3//payments/pay_1/" gives v3, payments, pay_1.
std::vector<std::string> segments_of(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        size_t slash = path.find('/');
        if (slash != 0) segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

}  // namespace

SimApi::SimApi(const Options& options)
    : api_key_(options.api_key), webhooks_(options.webhook_url, options.webhook_token), behaviour_(options.behaviour) {}

SimResponse SimApi::handle(const SimRequest& request) {
    // The key check comes before routing, so the /_sim controls need the same access_token as the
    // gateway calls.
    if (!gateway::webhook_token_matches(request.access_token, api_key_)) {
        return asaas_error(401, "invalid_access_token", "A chave de API fornecida é inválida");
    }
    size_t question = request.target.find('?');
    std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
    // The query is cut off before splitting; with no '?', substr up to npos keeps the whole
    // target.
    Segments path = segments_of(std::string_view(request.target).substr(0, question));
    if (!path.empty() && path[0] == "v3") {
        {
            std::lock_guard lock(stats_mutex_);
            ++stats_.calls;
            // in_flight rises here and falls only in answered, so the peak also counts calls whose
            // answers are still waiting out their latency.
            stats_.max_in_flight = std::max(stats_.max_in_flight, ++stats_.in_flight);
        }
        SimResponse response = route_asaas(request, path, query);
        response.gateway_call = true;
        // Latency is read after routing, so a /_sim/config change made meanwhile already applies;
        // the listener does the waiting, not this thread.
        response.delay_ms = behaviour().latency_ms;
        return response;
    }
    if (!path.empty() && path[0] == "_sim") return route_control(request, path);
    return asaas_error(404, "not_found", "Recurso não encontrado");
}

SimResponse SimApi::route_asaas(const SimRequest& request, const Segments& path, const std::string& query) {
    const std::string& method = request.method;
    // Matching is on method plus segment count, so a known path with another method, or with an
    // extra segment, falls through to the 404 below rather than a 405.
    bool payments = path.size() >= 2 && path[1] == "payments";
    if (method == "POST" && path.size() == 2 && path[1] == "customers")
        return create_customer(parsed_body(request.body));
    if (method == "POST" && payments && path.size() == 2) return create_payment(parsed_body(request.body));
    if (method == "GET" && payments && path.size() == 2) return list_payments(query);
    if (method == "GET" && payments && path.size() == 3) return get_payment(path[2]);
    if (method == "GET" && payments && path.size() == 4 && path[3] == "pixQrCode") return get_qr_code(path[2]);
    if (method == "POST" && payments && path.size() == 4 && path[3] == "refund") {
        return refund(path[2], parsed_body(request.body));
    }
    return asaas_error(404, "not_found", "Recurso não encontrado");
}

SimResponse SimApi::route_control(const SimRequest& request, const Segments& path) {
    const std::string& method = request.method;
    bool payments = path.size() >= 2 && path[1] == "payments";
    if (method == "POST" && payments && path.size() == 4 && path[3] == "pay") return pay(path[2]);
    if (method == "POST" && payments && path.size() == 4 && path[3] == "overdue") return overdue(path[2]);
    if (method == "GET" && path.size() == 2 && path[1] == "refunds") {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& refund : ledger_.refunds()) list.push_back(refund_json(refund));
        return json_response(200, {{"data", list}});
    }
    if (method == "GET" && payments && path.size() == 2) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& payment : ledger_.payments()) list.push_back(payment_json(payment));
        return json_response(200, {{"data", list}});
    }
    // Any method reaches configure, which answers 405 itself for anything but GET and POST.
    if (path.size() == 2 && path[1] == "config") return configure(request);
    if (method == "GET" && path.size() == 2 && path[1] == "stats") {
        CallStats now = stats();
        return json_response(200, {{"calls", now.calls},
                                   {"inFlight", now.in_flight},
                                   {"maxInFlight", now.max_in_flight},
                                   {"connections", now.connections}});
    }
    if (method == "GET" && path.size() == 2 && path[1] == "webhooks") {
        return json_response(200, {{"data", webhooks_.deliveries()}});
    }
    return asaas_error(404, "not_found", "Recurso não encontrado");
}

SimResponse SimApi::configure(const SimRequest& request) {
    // The lock spans both the change and the reply, and behaviour() is not called here because it
    // would lock this same non-recursive mutex again.
    std::lock_guard lock(behaviour_mutex_);
    if (request.method == "POST") {
        // On a bad key or value apply_behaviour_json leaves behaviour_ as it was, so a rejected
        // POST changes nothing.
        auto applied = apply_behaviour_json(behaviour_, parsed_body(request.body));
        if (!applied) return asaas_error(400, "invalid_config", applied.error());
    } else if (request.method != "GET") {
        return asaas_error(405, "method_not_allowed", "Método não permitido");
    }
    return json_response(200, behaviour_json(behaviour_));
}

void SimApi::connection_opened() {
    std::lock_guard lock(stats_mutex_);
    ++stats_.connections;
}

void SimApi::answered(const SimResponse& response) {
    if (!response.gateway_call) return;
    std::lock_guard lock(stats_mutex_);
    --stats_.in_flight;
}

CallStats SimApi::stats() const {
    std::lock_guard lock(stats_mutex_);
    // A copy taken under the lock, so the four counts in an answer belong to the same moment.
    return stats_;
}

Behaviour SimApi::behaviour() const {
    std::lock_guard lock(behaviour_mutex_);
    return behaviour_;
}

// Uses up one of a "fail the next N" setting; answers how many were left before (0: none).
int SimApi::take_failure(int Behaviour::*counter) {
    std::lock_guard lock(behaviour_mutex_);
    if (behaviour_.*counter <= 0) return 0;
    // Post-decrement: with fail_charges at 2, successive calls answer 2, then 1, then 0, and the
    // counter stays at 0.
    return (behaviour_.*counter)--;
}

}  // namespace voxa_plena::sim
