#pragma once
// The public side of the server: rounds as viewers see them, checkout, payment status,
// confirmations (webhook and background check) and the round clock.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "gateway/gateway.hpp"
#include "group_commit.hpp"
#include "http_types.hpp"
#include "hub.hpp"
#include "store.hpp"

namespace voxa_plena::server {

using Clock = std::function<long long()>;
// Runs a job on a worker thread, away from the network loop.
using Background = std::function<void(std::function<void()>)>;

struct VoteOptions {
    long long max_reais = 1000;
    std::string cpf_key;  // keys the CPF hash kept to reuse the gateway customer
    long long loop_exposure_ms = 20000;
    size_t pending_batch = 200;  // charges one check asks the gateway about
    bool auto_refund = true;     // money paid after its round ended goes back without the operator
    // A Pix takes a while to pay: a charge made this close to the end would most likely land
    // late, so checkout closes first.
    long long checkout_close_ms = 20000;
};

// What this instance has done since it started, for whoever waits on it (the operator, tests).
struct Activity {
    long long webhooks = 0;        // deliveries answered after their commit
    long long pending_checks = 0;  // background checks finished, each over its whole batch
    long long refund_passes = 0;   // passes over the money to give back, finished
};

class VoteService {
public:
    VoteService(Store& store, Publisher& publisher, GroupCommit& confirmations, gateway::Gateway& gateway,
                Background background, Clock clock, VoteOptions options);

    HttpAnswer round_answer();
    // The same answer when the round read last is still current; none when it takes a store read.
    std::optional<HttpAnswer> round_answer_from_memory();
    void checkout(const nlohmann::json& body, Reply reply);
    HttpAnswer vote_status(const std::string& payment_id);
    void webhook(const std::string& token, const std::string& expected_token, const std::string& body, Reply reply);
    ConfirmOutcome confirm(const gateway::WebhookEvent& event);

    void advance_clock();
    // Asks the gateway about payments still pending, so a lost webhook loses no vote. Each check
    // takes the next batch, oldest first, and starts over at the end: a charge waits at most
    // (pending / batch) checks, however many are pending.
    void check_pending();
    // Gives back money paid after its round ended, until the gateway says it went back.
    void refund_late();
    // The operator's go-ahead for one late payment, when refunds are not automatic.
    Result<Done> request_refund(const std::string& payment_id);
    long long now() const { return clock_(); }
    Activity activity() const;

private:
    // The round as last read from the store, and its public answer at one millisecond.
    struct RoundCache {
        unsigned long long generation = 0;
        std::optional<RoundView> view;
        long long answered_at = -1;
        std::shared_ptr<const std::string> body;
    };

    RoundView current_round();
    // None when the view kept is stale and `read` is false.
    std::optional<RoundView> current_round(bool read);
    std::optional<HttpAnswer> answer_round(bool read);
    HttpAnswer create_charge(const VoteRequest& request, const std::string& round_id);
    Result<std::string> customer_id(const VoteRequest& request, const std::string& cpf_hash);
    void check_one(const PendingPayment& payment);
    void refund_one(const PendingPayment& payment);
    void work_through(std::vector<PendingPayment> payments, std::atomic<bool>& busy,
                      void (VoteService::*each)(const PendingPayment&), const char* what,
                      std::atomic<long long>& passes);

    Store& store_;
    Publisher& publisher_;
    GroupCommit& confirmations_;
    gateway::Gateway& gateway_;
    Background background_;
    Clock clock_;
    VoteOptions options_;
    std::mutex round_mutex_;
    RoundCache round_cache_;
    std::mutex check_mutex_;
    PendingCursor pending_cursor_;  // guarded by check_mutex_
    std::atomic<bool> checking_{false};
    std::atomic<bool> refunding_{false};
    std::atomic<long long> webhooks_{0};
    std::atomic<long long> pending_checks_{0};
    std::atomic<long long> refund_passes_{0};
};

// The day after `now_ms` in Brasília time, as YYYY-MM-DD: the Pix charge's due date.
std::string pix_due_date(long long now_ms);
// Hides runs of 11 or more digits (a CPF) in a text bound for a log.
std::string redact_digits(const std::string& text);

}  // namespace voxa_plena::server
