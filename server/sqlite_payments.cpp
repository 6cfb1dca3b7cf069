// Payments in the SQLite store: checkout, confirmation by webhook or check, listings.
#include "events.hpp"
#include "round_timing.hpp"
#include "sqlite_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;

// The column list ends with its FROM clause, so callers append only WHERE and ORDER BY; its nine
// columns are in the order read_payment reads them by index.
constexpr const char* kPaymentColumns =
    "id, round_id, created_at, voter_name, voxa, amount_cents, votes, status, test FROM payments";

// Reads columns 0 to 8 in kPaymentColumns order; known_payment selects the same nine first so it
// can reuse this. Any nonzero test value reads as true.
PaymentRow read_payment(const sqlite::Statement& row) {
    return PaymentRow{row.text(0),    row.text(1),    row.integer(2), row.text(3),        row.text(4),
                      row.integer(5), row.integer(6), row.text(7),    row.integer(8) != 0};
}

}  // namespace

// An unknown hash gives nullopt.
std::optional<std::string> SqliteStore::customer_for(const std::string& cpf_hash) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT customer_id FROM customers WHERE cpf_hash = ?");
    query.bind(1, cpf_hash);
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

void SqliteStore::remember_customer(const std::string& cpf_hash, const std::string& customer_id) {
    std::lock_guard lock(mutex_);
    // INSERT OR REPLACE keeps one row per hash, so a second customer id for the same hash
    // overwrites the first.
    db_.prepare("INSERT OR REPLACE INTO customers(cpf_hash, customer_id) VALUES(?, ?)")
        .bind(1, cpf_hash)
        .bind(2, customer_id)
        .run();
}

void SqliteStore::create_payment(const NewPayment& payment) {
    std::lock_guard lock(mutex_);
    // Every payment starts as 'pending', and its vote count is fixed here from the amount, so a
    // later confirmation adds these stored votes rather than recomputing them. The schema's UNIQUE
    // charge_id admits one payment per charge.
    db_.cached(
           "INSERT INTO payments(id, charge_id, round_id, created_at, voter_name, voxa, amount_cents, votes, "
           "status, test, cpf_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)")
        ->bind(1, payment.id)
        .bind(2, payment.charge_id)
        .bind(3, payment.round_id)
        .bind(4, payment.created_at)
        .bind(5, payment.voter_name)
        .bind(6, payment.voxa)
        .bind(7, payment.amount_cents)
        .bind(8, votes_for_cents(payment.amount_cents))
        .bind(9, payment.test ? 1LL : 0LL)
        .bind(10, payment.cpf_hash)
        .run();
}

// What the webhook rules need to know of the payment, read inside the confirming transaction.
std::optional<gateway::KnownPayment> SqliteStore::known_payment(const std::string& charge_id, long long now,
                                                                PaymentRow& row) {
    // No lock or transaction of its own: it runs only from confirm_within, under the caller's.
    // Columns 9 to 11 belong to the payment's round.
    auto query = db_.cached(
        "SELECT p.id, p.round_id, p.created_at, p.voter_name, p.voxa, p.amount_cents, p.votes, p.status, p.test, "
        "r.status, r.started_at, r.duration_ms FROM payments p JOIN rounds r ON r.id = p.round_id "
        "WHERE p.charge_id = ?");
    query->bind(1, charge_id);
    // With no payment for this charge, row keeps whatever the caller passed in.
    if (!query->step()) return std::nullopt;
    row = read_payment(*query);
    RoundTiming timing{query->integer(10), query->integer(11)};
    // An "open" round whose time has run out by now counts as not open.
    bool round_open = query->text(9) == "open" && remaining_ms(timing, now) > 0;
    return gateway::KnownPayment{row.status, row.amount_cents, round_open};
}

void SqliteStore::apply_confirmation(const PaymentRow& payment, long long now, Change& change) {
    // A column name cannot be a bound parameter, so score_column's result is spliced into the
    // text; each distinct column gives its own cached statement.
    const std::string column = score_column(payment.voxa);
    db_.cached("UPDATE rounds SET " + column + " = " + column + " + ?, amount_cents = amount_cents + ? WHERE id = ?")
        ->bind(1, payment.votes)
        .bind(2, payment.test ? 0LL : payment.amount_cents)  // a test vote moves no money
        .bind(3, payment.round_id)
        .run();
    std::string data = vote_event_json(payment.id, payment.voxa, payment.votes, payment.voter_name);
    // The vote event is inserted in the same transaction as the score and reaches the caller
    // through change.events.
    change.events.push_back(insert_event("vote", payment.round_id, data, now, payment.voxa, payment.votes));
}

// One confirmation inside the caller's transaction.
ConfirmOutcome SqliteStore::confirm_within(const gateway::WebhookEvent& event, long long now) {
    auto seen_query = db_.cached("SELECT 1 FROM webhook_events WHERE event_id = ?");
    // An empty event id never counts as seen; only a nonempty id already in webhook_events marks a
    // repeat.
    bool seen = !event.event_id.empty() && seen_query->bind(1, event.event_id).step();
    PaymentRow payment;
    // Payments are found by charge id; when none matches, payment stays default-built and the
    // outcome carries its empty id.
    auto known = known_payment(event.payment.id, now, payment);
    ConfirmOutcome outcome{gateway::decide_webhook(event, known, seen), payment.id, {}};
    // Recorded after the decision, so this event is judged unseen, while a later delivery of the
    // same id, even later in the same batch, is seen.
    if (!seen && !event.event_id.empty()) {
        db_.cached("INSERT INTO webhook_events(event_id, received_at) VALUES(?, ?)")
            ->bind(1, event.event_id)
            .bind(2, now)
            .run();
    }
    // status_after gives null for actions that leave the status alone, and then no row is touched.
    if (const char* status = status_after(outcome.action)) {
        db_.cached("UPDATE payments SET status = ?, confirmed_at = ? WHERE id = ?")
            ->bind(1, status)
            .bind(2, now)
            .bind(3, payment.id)
            .run();
    }
    if (outcome.action == WebhookAction::confirm) apply_confirmation(payment, now, outcome.change);
    return outcome;
}

ConfirmOutcome SqliteStore::confirm_payment(const gateway::WebhookEvent& event, long long now) {
    std::lock_guard lock(mutex_);
    // The seen mark, status, score and event commit together; commit runs only if confirm_within
    // returns.
    sqlite::Transaction transaction(db_);
    ConfirmOutcome outcome = confirm_within(event, now);
    transaction.commit();
    return outcome;
}

std::vector<ConfirmOutcome> SqliteStore::confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                          long long now) {
    std::lock_guard lock(mutex_);
    // One transaction for the whole batch means one commit however many events arrive; events are
    // decided in the given order.
    sqlite::Transaction transaction(db_);
    std::vector<ConfirmOutcome> outcomes;
    outcomes.reserve(events.size());
    for (const auto& event : events) outcomes.push_back(confirm_within(event, now));
    transaction.commit();
    return outcomes;
}

std::optional<std::string> SqliteStore::payment_status(const std::string& payment_id) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT status FROM payments WHERE id = ?");
    query.bind(1, payment_id);
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

std::vector<PendingPayment> SqliteStore::pending_payments(const PendingCursor& after, long long created_before,
                                                          size_t limit) {
    std::lock_guard lock(mutex_);
    // Keyset paging: with the cursor at (1000, "p_b"), a row at (1000, "p_c") comes next, (1000,
    // "p_a") does not, and rows up to created_before inclusive follow. Test payments are never
    // listed.
    auto query = db_.prepare(
        "SELECT id, charge_id, created_at FROM payments WHERE status = 'pending' AND test = 0 "
        "AND (created_at, id) > (?, ?) AND created_at <= ? ORDER BY created_at, id LIMIT ?");
    query.bind(1, after.created_at).bind(2, after.id).bind(3, created_before).bind(4, static_cast<long long>(limit));
    std::vector<PendingPayment> pending;
    while (query.step()) pending.push_back(PendingPayment{query.text(0), query.text(1), query.integer(2)});
    return pending;
}

bool SqliteStore::move_payment(const std::string& payment_id, const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    // Compare-and-set: the row moves only if still in from, so of two callers making the same move
    // only one succeeds.
    db_.prepare("UPDATE payments SET status = ? WHERE id = ? AND status = ?")
        .bind(1, to)
        .bind(2, payment_id)
        .bind(3, from)
        .run();
    // changes() counts this UPDATE's rows, so true means the move happened.
    return db_.changes() > 0;
}

std::vector<PendingPayment> SqliteStore::refunds_due(bool late_too, size_t limit) {
    std::lock_guard lock(mutex_);
    // late_too binds as 1 or 0, so 'late' payments join 'refund-pending' ones only when asked;
    // test payments never appear.
    auto query = db_.prepare(
        "SELECT id, charge_id, created_at FROM payments WHERE test = 0 AND (status = 'refund-pending' OR "
        "(? AND status = 'late')) ORDER BY created_at, id LIMIT ?");
    query.bind(1, late_too ? 1LL : 0LL).bind(2, static_cast<long long>(limit));
    std::vector<PendingPayment> due;
    while (query.step()) due.push_back(PendingPayment{query.text(0), query.text(1), query.integer(2)});
    return due;
}

std::vector<PaymentRow> SqliteStore::list_payments(const std::optional<std::string>& round_id, size_t limit) {
    std::lock_guard lock(mutex_);
    // One shape serves both cases: with a round, ?1 filters on it; without one, ?1 IS NULL admits
    // every row. rowid orders payments created in the same millisecond, newest first.
    std::string sql = std::string("SELECT ") + kPaymentColumns +
                      (round_id ? " WHERE round_id = ?" : " WHERE ?1 IS NULL") +
                      " ORDER BY created_at DESC, rowid DESC LIMIT ?2";
    auto query = db_.prepare(sql);
    query.bind(1, round_id).bind(2, static_cast<long long>(limit));
    std::vector<PaymentRow> rows;
    while (query.step()) rows.push_back(read_payment(query));
    return rows;
}

}  // namespace voxa_plena::server
