#pragma once
// A tiny HTTP listener on 127.0.0.1 that records webhook deliveries and answers 200.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace voxa_plena::gateway::testing {

struct Delivery {
    std::string token;  // the asaas-access-token header
    std::string body;
};

class WebhookListener {
public:
    WebhookListener();
    ~WebhookListener();
    WebhookListener(const WebhookListener&) = delete;
    WebhookListener& operator=(const WebhookListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/asaas/webhook"; }
    // What arrived once `count` have, or when the time is up.
    std::vector<Delivery> wait_for(size_t count, std::chrono::milliseconds timeout);

private:
    void loop();
    void serve_one(int client);

    int socket_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Delivery> deliveries_;
    std::thread worker_;
};

}  // namespace voxa_plena::gateway::testing
