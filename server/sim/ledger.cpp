/*
 * Keeps the simulator's customers and charges in memory behind one mutex. Every public method
 * takes that lock, and `find` looks a charge up by id through `index_`, which maps each id to its
 * position in `payments_`. Charges are only ever appended here, so a stored position stays valid.
 * A charge's status moves from PENDING to RECEIVED or OVERDUE, and from RECEIVED or CONFIRMED to
 * REFUNDED. `mark_received` and `refund` copy the changed charge into the caller's out parameter
 * so it can be used after the lock is released.
 */
#include "ledger.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "money.hpp"

namespace voxa_plena::sim {
namespace {

// Puts the prefix before the number, padded with zeros to twelve digits: ("cus_", 7) gives
// "cus_000000000007".
std::string numbered(const char* prefix, long long number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%012lld", prefix, number);
    return text;
}

}  // namespace

// Takes no lock, so the caller must hold `mutex_`. The pointer aims into `payments_` and stays
// good only until the next `push_back`, so it must not outlive the lock.
const SimPayment* Ledger::find(const std::string& id) const {
    auto at = index_.find(id);
    return at == index_.end() ? nullptr : &payments_[at->second];
}

SimPayment* Ledger::find(const std::string& id) {
    auto at = index_.find(id);
    return at == index_.end() ? nullptr : &payments_[at->second];
}

std::string Ledger::add_customer() {
    std::lock_guard lock(mutex_);
    // The counter starts at 1 and is read before it is incremented, so the first customer is
    // cus_000000000001.
    std::string id = numbered("cus_", next_customer_++);
    customers_.insert(id);
    return id;
}

bool Ledger::has_customer(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return customers_.contains(id);
}

// Only reserves an id and stores nothing; the charge exists once `add_payment` is called with it.
std::string Ledger::next_payment_id() {
    std::lock_guard lock(mutex_);
    return numbered("pay_", next_payment_++);
}

void Ledger::add_payment(SimPayment payment) {
    std::lock_guard lock(mutex_);
    // Records `size()` before the `push_back`, which is the position the charge is about to take.
    index_.emplace(payment.id, payments_.size());
    payments_.push_back(std::move(payment));
}

std::optional<SimPayment> Ledger::payment(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const SimPayment* found = find(id);
    if (found == nullptr) return std::nullopt;
    // Hands back a copy, so the caller can read it after the lock is gone.
    return *found;
}

std::vector<SimPayment> Ledger::payments() const {
    std::lock_guard lock(mutex_);
    return payments_;
}

std::vector<SimPayment> Ledger::payments_with_reference(const std::string& external_reference) const {
    std::lock_guard lock(mutex_);
    std::vector<SimPayment> found;
    std::copy_if(payments_.begin(), payments_.end(), std::back_inserter(found),
                 [&](const auto& p) { return p.external_reference == external_reference; });
    return found;
}

PayOutcome Ledger::mark_received(const std::string& id, SimPayment& paid) {
    std::lock_guard lock(mutex_);
    SimPayment* found = find(id);
    if (found == nullptr) return PayOutcome::unknown;
    // Only a PENDING charge can be paid. A second payment, or a payment of an OVERDUE charge,
    // answers not_pending and changes nothing.
    if (found->status != "PENDING") return PayOutcome::not_pending;
    found->status = "RECEIVED";
    paid = *found;
    return PayOutcome::paid;
}

RefundOutcome Ledger::refund(const std::string& id, const std::string& description, SimPayment& refunded) {
    std::lock_guard lock(mutex_);
    SimPayment* found = find(id);
    if (found == nullptr) return RefundOutcome::unknown;
    // A REFUNDED charge fails this test, which is what limits each charge to one refund.
    if (found->status != "RECEIVED" && found->status != "CONFIRMED") return RefundOutcome::not_paid;
    found->status = "REFUNDED";
    // The refund always carries the charge's whole value and is stamped DONE at the current time.
    found->refunds.push_back(
        SimRefund{found->id, found->external_reference, found->value_cents, "DONE", timestamp_now(), description});
    refunded = *found;
    return RefundOutcome::refunded;
}

std::vector<SimRefund> Ledger::refunds() const {
    std::lock_guard lock(mutex_);
    std::vector<SimRefund> all;
    // Gathers the refunds in charge order, and within each charge in the order they were made.
    for (const auto& payment : payments_) all.insert(all.end(), payment.refunds.begin(), payment.refunds.end());
    return all;
}

bool Ledger::mark_overdue(const std::string& id) {
    std::lock_guard lock(mutex_);
    SimPayment* found = find(id);
    // Only a PENDING charge turns OVERDUE; a paid or refunded one is left alone.
    if (found == nullptr || found->status != "PENDING") return false;
    found->status = "OVERDUE";
    return true;
}

nlohmann::json refund_json(const SimRefund& r) {
    return nlohmann::json{
        {"dateCreated", r.date_created}, {"status", r.status},      {"value", gateway::reais_json(r.value_cents)},
        {"description", r.description},  {"payment", r.payment_id}, {"externalReference", r.external_reference}};
}

nlohmann::json payment_json(const SimPayment& p, const std::string& status) {
    // Built even when it goes unused; a charge with no refunds shows `refunds` as null rather than
    // as an empty array.
    nlohmann::json refunds = nlohmann::json::array();
    for (const auto& refund : p.refunds) refunds.push_back(refund_json(refund));
    return nlohmann::json{{"object", "payment"},
                          {"id", p.id},
                          {"customer", p.customer},
                          {"billingType", "PIX"},
                          {"value", gateway::reais_json(p.value_cents)},
                          {"status", status.empty() ? p.status : status},
                          {"dueDate", p.due_date},
                          {"dateCreated", p.date_created},
                          {"description", p.description},
                          {"externalReference", p.external_reference},
                          {"refunds", p.refunds.empty() ? nlohmann::json(nullptr) : refunds}};
}

// Converts with the POSIX `gmtime_r` into a local `std::tm`, so concurrent callers share no static
// buffer.
std::string timestamp_now() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace voxa_plena::sim
