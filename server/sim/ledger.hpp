#pragma once
// The simulator's customers and charges, in memory and shared between the HTTP loop and the scheduler.
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace voxa_plena::sim {

// One refund as Asaas lists it in the charge's `refunds`.
struct SimRefund {
    std::string payment_id;
    std::string external_reference;
    long long value_cents = 0;
    std::string status = "DONE";
    std::string date_created;
    std::string description;
};

struct SimPayment {
    std::string id;
    std::string customer;
    long long value_cents = 0;
    std::string due_date;
    std::string external_reference;
    std::string description;
    std::string status = "PENDING";
    std::string date_created;
    std::string payload;        // BR Code
    std::string encoded_image;  // base64 PNG of the payload
    std::vector<SimRefund> refunds;
};

enum class PayOutcome { paid, unknown, not_pending };
enum class RefundOutcome { refunded, unknown, not_paid };

class Ledger {
public:
    std::string add_customer();  // answers the new id
    bool has_customer(const std::string& id) const;
    std::string next_payment_id();
    void add_payment(SimPayment payment);
    std::optional<SimPayment> payment(const std::string& id) const;
    std::vector<SimPayment> payments() const;
    std::vector<SimPayment> payments_with_reference(const std::string& external_reference) const;
    PayOutcome mark_received(const std::string& id, SimPayment& paid);
    // Gives the whole value of a received charge back; each charge can be refunded once.
    RefundOutcome refund(const std::string& id, const std::string& description, SimPayment& refunded);
    std::vector<SimRefund> refunds() const;
    // A pending charge past its due date, as Asaas marks it.
    bool mark_overdue(const std::string& id);

private:
    // Under the lock; a benchmark leaves tens of thousands of charges, so no walk through them.
    const SimPayment* find(const std::string& id) const;
    SimPayment* find(const std::string& id);

    mutable std::mutex mutex_;
    std::unordered_set<std::string> customers_;
    std::vector<SimPayment> payments_;
    std::unordered_map<std::string, size_t> index_;  // position in payments_ by id
    long long next_customer_ = 1;
    long long next_payment_ = 1;
};

// The Asaas shape of a charge; `status` overrides the stored one, as each webhook event carries its own.
nlohmann::json payment_json(const SimPayment& payment, const std::string& status = {});

nlohmann::json refund_json(const SimRefund& refund);

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string timestamp_now();

}  // namespace voxa_plena::sim
