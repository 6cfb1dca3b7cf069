// Payments: checkout, confirmation by webhook or check, the way back of late money, listings.
#include "events.hpp"
#include "round_timing.hpp"
#include "sql_store.hpp"
#include "store_rules.hpp"
#include "vote_price.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;
using sql::Access;

// Column list shared by the confirming read and the listing. read_payment depends on this order at
// positions 0 to 8, and known_payment appends the round's columns after it at positions 9 to 11.
constexpr const char* kPaymentColumns =
    "p.id, p.round_id, p.created_at, p.voter_name, p.voxa, p.amount_cents, p.votes, p.status, p.test";

// Reads the nine columns of kPaymentColumns by position, so any query passed here must select them
// first and in that order.
PaymentRow read_payment(const sql::Row& row) {
    return PaymentRow{row.text(0),    row.text(1),    row.integer(2), row.text(3),   row.text(4),
                      row.integer(5), row.integer(6), row.text(7),    row.boolean(8)};
}

// Expects id, charge_id and created_at as the first three columns, which is how both
// pending_payments and refunds_due select them.
std::vector<PendingPayment> pending_rows(const sql::Rows& rows) {
    std::vector<PendingPayment> list;
    for (const auto& row : rows.rows) list.push_back(PendingPayment{row.text(0), row.text(1), row.integer(2)});
    return list;
}

// What the webhook rules need to know of the payment, read inside the confirming transaction.
std::optional<gateway::KnownPayment> known_payment(sql::Session& db, const std::string& charge_id, long long now,
                                                   PaymentRow& row) {
    // Finds the payment by the gateway's charge id rather than by the payment id. It joins the
    // round so the decision can see whether votes could still count.
    auto rows = db(std::string("SELECT ") + kPaymentColumns +
                       ", r.status, r.started_at, r.duration_ms FROM payments p "
                       "JOIN rounds r ON r.id = p.round_id WHERE p.charge_id = ?",
                   charge_id);
    // For an unknown charge, the caller's row is left untouched and decide_webhook receives
    // nullopt.
    if (rows.empty()) return std::nullopt;
    const sql::Row& found = rows.front();
    row = read_payment(found);
    RoundTiming timing{found.integer(10), found.integer(11)};
    // The round counts as open only while its status is "open" and remaining_ms is above zero. A
    // round still marked open whose time has run out counts as closed here.
    bool round_open = found.text(9) == "open" && remaining_ms(timing, now) > 0;
    return gateway::KnownPayment{row.status, row.amount_cents, round_open};
}

}  // namespace

// Returns the customer id stored for this hash, or nullopt if there is none.
std::optional<std::string> SqlStore::customer_for(const std::string& cpf_hash) {
    return with(Access::read, [&](Session& db) -> std::optional<std::string> {
        auto rows = db("SELECT customer_id FROM customers WHERE cpf_hash = ?", cpf_hash);
        if (rows.empty()) return std::nullopt;
        return rows.front().text(0);
    });
}

// Both of a checkout's writes share commits with the other checkouts in flight.
void SqlStore::remember_customer(const std::string& cpf_hash, const std::string& customer_id) {
    // Upsert: a later customer id for the same hash replaces the earlier one instead of failing.
    checkout_writes_.write([&](Session& db) {
        db("INSERT INTO customers(cpf_hash, customer_id) VALUES(?, ?) "
           "ON CONFLICT (cpf_hash) DO UPDATE SET customer_id = excluded.customer_id",
           cpf_hash, customer_id);
    });
}

void SqlStore::create_payment(const NewPayment& payment) {
    checkout_writes_.write([&](Session& db) {
        // Status always starts as 'pending'. The vote count is fixed here from the amount by
        // votes_for_cents, not at confirmation.
        db("INSERT INTO payments(id, charge_id, round_id, created_at, voter_name, voxa, amount_cents, votes, "
           "status, test, cpf_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)",
           payment.id, payment.charge_id, payment.round_id, payment.created_at, payment.voter_name, payment.voxa,
           payment.amount_cents, votes_for_cents(payment.amount_cents), payment.test, payment.cpf_hash);
    });
}

void SqlStore::apply_confirmation(Session& db, const PaymentRow& payment, long long now, Change& change) {
    // The column name is spliced into the SQL text, not bound, so score_column must yield one of
    // the rounds table's score columns.
    const std::string column = score_column(payment.voxa);
    db("UPDATE rounds SET " + column + " = " + column + " + ?, amount_cents = amount_cents + ? WHERE id = ?",
       payment.votes, payment.test ? 0LL : payment.amount_cents,  // a test vote moves no money
       payment.round_id);
    // The vote event is inserted in the same transaction as the score change, so the two commit or
    // fail together.
    std::string data = vote_event_json(payment.id, payment.voxa, payment.votes, payment.voter_name);
    change.events.push_back(insert_event(db, "vote", payment.round_id, data, now, payment.voxa, payment.votes));
}

// The event id is claimed first: of two instances handed the same webhook, the second finds
// it claimed (the first's commit released the order lock) and changes nothing.
ConfirmOutcome SqlStore::confirm_in(Session& db, const gateway::WebhookEvent& event, long long now) {
    // An event with an empty id cannot be deduplicated, so it is never treated as seen.
    bool seen = false;
    if (!event.event_id.empty()) {
        // DO NOTHING affects zero rows when the id is already stored, which marks this delivery as
        // a repeat.
        seen = db("INSERT INTO webhook_events(event_id, received_at) VALUES(?, ?) ON CONFLICT (event_id) DO NOTHING",
                  event.event_id, now)
                   .affected == 0;
    }
    PaymentRow payment;
    auto known = known_payment(db, event.payment.id, now, payment);
    ConfirmOutcome outcome{gateway::decide_webhook(event, known, seen), payment.id, {}};
    // A null status from status_after means the action leaves the payment's status and
    // confirmed_at alone.
    if (const char* status = status_after(outcome.action)) {
        db("UPDATE payments SET status = ?, confirmed_at = ? WHERE id = ?", status, now, payment.id);
    }
    // Only a confirm moves score, money and events; every other action changes at most the status.
    if (outcome.action == WebhookAction::confirm) apply_confirmation(db, payment, now, outcome.change);
    return outcome;
}

ConfirmOutcome SqlStore::confirm_payment(const gateway::WebhookEvent& event, long long now) {
    return with(Access::ordered, [&](Session& db) { return confirm_in(db, event, now); });
}

// One transaction and one hold of the order lock for the lot; each confirmation sees the ones
// before it, so a repeat within the lot counts once too.
std::vector<ConfirmOutcome> SqlStore::confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                       long long now) {
    return with(Access::ordered, [&](Session& db) {
        std::vector<ConfirmOutcome> outcomes;
        outcomes.reserve(events.size());
        // Outcomes come back in the same order as the events.
        for (const auto& event : events) outcomes.push_back(confirm_in(db, event, now));
        return outcomes;
    });
}

std::optional<std::string> SqlStore::payment_status(const std::string& payment_id) {
    return with(Access::read, [&](Session& db) -> std::optional<std::string> {
        auto rows = db("SELECT status FROM payments WHERE id = ?", payment_id);
        if (rows.empty()) return std::nullopt;
        return rows.front().text(0);
    });
}

// Keyset paging: the tuple comparison resumes strictly after the cursor, with equal created_at
// values split by id. For example, cursor (1000, "p_b") skips (1000, "p_a") and (1000, "p_b") but
// returns (1000, "p_c"). Test payments are excluded.
std::vector<PendingPayment> SqlStore::pending_payments(const PendingCursor& after, long long created_before,
                                                       size_t limit) {
    return with(Access::read, [&](Session& db) {
        // Returns nothing unless backend_->leading says this session leads.
        if (!backend_->leading(db)) return std::vector<PendingPayment>{};
        return pending_rows(
            db("SELECT id, charge_id, created_at FROM payments WHERE status = 'pending' AND NOT test "
               "AND (created_at, id) > (?, ?) AND created_at <= ? ORDER BY created_at, id LIMIT ?",
               after.created_at, after.id, created_before, limit));
    });
}

// Compare-and-set: the status changes only if it still equals `from`. False means the status
// differs or the id is unknown.
bool SqlStore::move_payment(const std::string& payment_id, const std::string& from, const std::string& to) {
    return with(Access::write, [&](Session& db) {
        return db("UPDATE payments SET status = ? WHERE id = ? AND status = ?", to, payment_id, from).affected > 0;
    });
}

std::vector<PendingPayment> SqlStore::refunds_due(bool late_too, size_t limit) {
    return with(Access::read, [&](Session& db) {
        if (!backend_->leading(db)) return std::vector<PendingPayment>{};
        // late_too is bound into the statement. With false, only 'refund-pending' rows match; with
        // true, 'late' rows match as well. Test payments never appear.
        return pending_rows(
            db("SELECT id, charge_id, created_at FROM payments WHERE NOT test AND (status = 'refund-pending' OR "
               "(? AND status = 'late')) ORDER BY created_at, id LIMIT ?",
               late_too, limit));
    });
}

std::vector<PaymentRow> SqlStore::list_payments(const std::optional<std::string>& round_id, size_t limit) {
    return with(Access::read, [&](Session& db) {
        // Ties in created_at fall back to the dialect's insertion-order column, newest first.
        std::string order = " ORDER BY p.created_at DESC, p." + backend_->dialect().insertion_order + " DESC LIMIT ?";
        std::string from = std::string("SELECT ") + kPaymentColumns + " FROM payments p";
        auto rows = round_id ? db(from + " WHERE p.round_id = ?" + order, *round_id, limit) : db(from + order, limit);
        std::vector<PaymentRow> list;
        for (const auto& row : rows.rows) list.push_back(read_payment(row));
        return list;
    });
}

}  // namespace voxa_plena::server
