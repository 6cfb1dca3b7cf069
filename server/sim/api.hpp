#pragma once
// The simulator's requests, free of any HTTP library: the Asaas subset under /v3 and the controls under /_sim.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "behaviour.hpp"
#include "ledger.hpp"
#include "options.hpp"
#include "scheduler.hpp"
#include "webhooks.hpp"

namespace voxa_plena::sim {

struct SimRequest {
    std::string method;
    std::string target;        // path and query
    std::string access_token;  // header of the same name
    std::string body;
};

struct SimResponse {
    int status = 200;
    std::string body;
    long delay_ms = 0;          // how long the listener holds the answer back
    bool gateway_call = false;  // an /v3 call, counted in flight until `answered`
};

// What the gateway side has seen, so a test can tell how many calls a client kept going at once.
struct CallStats {
    long long calls = 0;
    long long in_flight = 0;
    long long max_in_flight = 0;
    long long connections = 0;
};

class SimApi {
public:
    explicit SimApi(const Options& options);
    SimResponse handle(const SimRequest& request);
    // The listener's part of the counts: a connection accepted, an answer written (or dropped).
    void connection_opened();
    void answered(const SimResponse& response);
    CallStats stats() const;

private:
    using Segments = std::vector<std::string>;

    SimResponse route_asaas(const SimRequest& request, const Segments& path, const std::string& query);
    SimResponse route_control(const SimRequest& request, const Segments& path);
    SimResponse create_customer(const nlohmann::json& body);
    SimResponse create_payment(const nlohmann::json& body);
    SimResponse list_payments(const std::string& query);
    SimResponse get_payment(const std::string& id);
    SimResponse get_qr_code(const std::string& id);
    SimResponse pay(const std::string& id);
    SimResponse refund(const std::string& id, const nlohmann::json& body);
    SimResponse overdue(const std::string& id);
    SimResponse configure(const SimRequest& request);
    SimPayment charge_from(const nlohmann::json& body);
    Result<SimPayment> store_charge(const nlohmann::json& body);
    void after_payment(const SimPayment& paid);
    Behaviour behaviour() const;
    int take_failure(int Behaviour::*counter);

    std::string api_key_;
    Ledger ledger_;
    WebhookSender webhooks_;
    mutable std::mutex behaviour_mutex_;
    Behaviour behaviour_;
    std::atomic<long long> next_event_ = 1;
    mutable std::mutex stats_mutex_;
    CallStats stats_;
    Scheduler scheduler_;  // last: its tasks use the members above, so it stops first
};

}  // namespace voxa_plena::sim
