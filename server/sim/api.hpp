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
};

class SimApi {
public:
    explicit SimApi(const Options& options);
    SimResponse handle(const SimRequest& request);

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
    Scheduler scheduler_;  // last: its tasks use the members above, so it stops first
};

}  // namespace voxa_plena::sim
