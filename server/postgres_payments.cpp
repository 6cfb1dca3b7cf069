// Payments in the PostgreSQL store: checkout, confirmation by webhook or check, listings.
#include "events.hpp"
#include "postgres_store.hpp"
#include "round_timing.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

using gateway::WebhookAction;

// Columns 0 to 8 are in the order read_payment reads them; known_payment appends round columns
// after them, at indexes 9, 10 and 11.
constexpr const char* kPaymentColumns =
    "p.id, p.round_id, p.created_at, p.voter_name, p.voxa, p.amount_cents, p.votes, p.status, p.test";

// Reads by position, so reordering kPaymentColumns without changing these indexes scrambles the
// fields.
PaymentRow read_payment(const pqxx::row& row) {
    return PaymentRow{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<long long>(),
                      row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<long long>(),
                      row[6].as<long long>(),   row[7].as<std::string>(), row[8].as<bool>()};
}

}  // namespace

std::optional<std::string> PostgresStore::customer_for(const std::string& cpf_hash) {
    return single([&](Tx& tx) -> std::optional<std::string> {
        auto rows = tx.exec_params("SELECT customer_id FROM customers WHERE cpf_hash = $1", cpf_hash);
        if (rows.empty()) return std::nullopt;
        return rows[0][0].as<std::string>();
    });
}

// An upsert: a second call for the same CPF hash replaces the stored customer id instead of
// failing on the key.
void PostgresStore::remember_customer(const std::string& cpf_hash, const std::string& customer_id) {
    single([&](Tx& tx) {
        return tx.exec_params(
            "INSERT INTO customers(cpf_hash, customer_id) VALUES($1, $2) "
            "ON CONFLICT (cpf_hash) DO UPDATE SET customer_id = EXCLUDED.customer_id",
            cpf_hash, customer_id);
    });
}

// Every payment starts as 'pending'. Votes are whole reais by integer division, so 250 cents gives
// 2 votes and 99 cents gives 0. An absent or empty cpf_hash becomes NULL through NULLIF.
void PostgresStore::create_payment(const NewPayment& payment) {
    single([&](Tx& tx) {
        return tx.exec_params(
            "INSERT INTO payments(id, charge_id, round_id, created_at, voter_name, voxa, amount_cents, votes, "
            "status, test, cpf_hash) VALUES($1, $2, $3, $4, $5, $6, $7, $8, 'pending', $9, NULLIF($10, ''))",
            payment.id, payment.charge_id, payment.round_id, payment.created_at, payment.voter_name, payment.voxa,
            payment.amount_cents, payment.amount_cents / 100, payment.test, payment.cpf_hash.value_or(""));
    });
}

// What the webhook rules need to know of the payment, read inside the confirming transaction.
std::optional<gateway::KnownPayment> PostgresStore::known_payment(Tx& tx, const std::string& charge_id, long long now,
                                                                  PaymentRow& row) {
    // The join brings the round's status, started_at and duration_ms, so the open-round check sees
    // the same snapshot as the payment.
    auto rows = tx.exec_params(std::string("SELECT ") + kPaymentColumns +
                                   ", r.status, r.started_at, r.duration_ms FROM payments p "
                                   "JOIN rounds r ON r.id = p.round_id WHERE p.charge_id = $1",
                               charge_id);
    // An unknown charge leaves `row` untouched, so the caller's PaymentRow keeps its default
    // values.
    if (rows.empty()) return std::nullopt;
    row = read_payment(rows[0]);
    RoundTiming timing{rows[0][10].as<long long>(), rows[0][11].as<long long>()};
    // A round still marked 'open' whose time has run out at `now` counts as closed.
    bool round_open = rows[0][9].as<std::string>() == "open" && remaining_ms(timing, now) > 0;
    return gateway::KnownPayment{row.status, row.amount_cents, round_open};
}

void PostgresStore::apply_confirmation(Tx& tx, const PaymentRow& payment, long long now, Change& change) {
    // A column name cannot be a bound parameter, so the column that score_column returns for the
    // voxa is spliced into the statement text.
    const std::string column = score_column(payment.voxa);
    tx.exec_params(
        "UPDATE rounds SET " + column + " = " + column + " + $1, amount_cents = amount_cents + $2 " + "WHERE id = $3",
        payment.votes, payment.test ? 0LL : payment.amount_cents,  // a test vote moves no money
        payment.round_id);
    // The vote event is inserted in the same transaction as the score update, so both commit or
    // neither does. It is added to `change` for publishing after the commit.
    std::string data = vote_event_json(payment.id, payment.voxa, payment.votes, payment.voter_name);
    change.events.push_back(insert_event(tx, "vote", payment.round_id, data, now, payment.voxa, payment.votes));
}

// The event id is claimed first: of two instances handed the same webhook, the second finds
// it claimed (the first's commit released the order lock) and changes nothing.
ConfirmOutcome PostgresStore::confirm_in(Tx& tx, const gateway::WebhookEvent& event, long long now) {
    // With an empty event id nothing is recorded and `seen` stays false, so repeats of that
    // webhook are left to decide_webhook and the payment status.
    bool seen = false;
    if (!event.event_id.empty()) {
        seen = tx.exec_params(
                     "INSERT INTO webhook_events(event_id, received_at) VALUES($1, $2) "
                     "ON CONFLICT (event_id) DO NOTHING",
                     event.event_id, now)
                   .affected_rows() == 0;
    }
    PaymentRow payment;
    auto known = known_payment(tx, event.payment.id, now, payment);
    // The action comes from the event, the payment as known (or none) and whether this event id
    // was already recorded.
    ConfirmOutcome outcome{gateway::decide_webhook(event, known, seen), payment.id, {}};
    // status_after gives null for actions that leave the payment's status as it is.
    if (const char* status = status_after(outcome.action)) {
        tx.exec_params("UPDATE payments SET status = $1, confirmed_at = $2 WHERE id = $3", status, now, payment.id);
    }
    // Only a confirm adds votes and an event. Any other action at most updates the status.
    if (outcome.action == WebhookAction::confirm) apply_confirmation(tx, payment, now, outcome.change);
    return outcome;
}

ConfirmOutcome PostgresStore::confirm_payment(const gateway::WebhookEvent& event, long long now) {
    // Runs under the event-order lock that confirm_in relies on.
    return ordered([&](Tx& tx) { return confirm_in(tx, event, now); });
}

// One transaction and one hold of the order lock for the lot; each confirmation sees the ones
// before it, so a repeat within the lot counts once too.
std::vector<ConfirmOutcome> PostgresStore::confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                            long long now) {
    return ordered([&](Tx& tx) {
        std::vector<ConfirmOutcome> outcomes;
        outcomes.reserve(events.size());
        for (const auto& event : events) outcomes.push_back(confirm_in(tx, event, now));
        return outcomes;
    });
}

std::optional<std::string> PostgresStore::payment_status(const std::string& payment_id) {
    return single([&](Tx& tx) -> std::optional<std::string> {
        auto rows = tx.exec_params("SELECT status FROM payments WHERE id = $1", payment_id);
        if (rows.empty()) return std::nullopt;
        return rows[0][0].as<std::string>();
    });
}

namespace {

std::vector<PendingPayment> pending_rows(const pqxx::result& rows) {
    std::vector<PendingPayment> list;
    for (const auto& row : rows) {
        list.push_back(PendingPayment{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<long long>()});
    }
    return list;
}

}  // namespace

std::vector<PendingPayment> PostgresStore::pending_payments(const PendingCursor& after, long long created_before,
                                                            size_t limit) {
    return single([&](Tx& tx) {
        // An instance that is not the current leader gets an empty list, so only the leader polls
        // pending charges.
        if (!leading(tx)) return std::vector<PendingPayment>{};
        // This is keyset paging on (created_at, id). With the cursor at (1000, 'b'), the rows
        // (1000, 'a') and (1000, 'b') are skipped and (1000, 'c') comes next. The last row
        // returned is the next cursor.
        return pending_rows(
            tx.exec_params("SELECT id, charge_id, created_at FROM payments WHERE status = 'pending' AND NOT test "
                           "AND (created_at, id) > ($1, $2) AND created_at <= $3 ORDER BY created_at, id LIMIT $4",
                           after.created_at, after.id, created_before, static_cast<long long>(limit)));
    });
}

// The update is a compare-and-set. It returns false when the payment does not exist or its status
// is no longer `from`, for example because another caller moved it first.
bool PostgresStore::move_payment(const std::string& payment_id, const std::string& from, const std::string& to) {
    return single([&](Tx& tx) {
        return tx.exec_params("UPDATE payments SET status = $1 WHERE id = $2 AND status = $3", to, payment_id, from)
                   .affected_rows() > 0;
    });
}

std::vector<PendingPayment> PostgresStore::refunds_due(bool late_too, size_t limit) {
    return single([&](Tx& tx) {
        if (!leading(tx)) return std::vector<PendingPayment>{};
        // The `late_too` flag adds 'late' payments to 'refund-pending' ones. Test payments are
        // never listed.
        return pending_rows(tx.exec_params(
            "SELECT id, charge_id, created_at FROM payments WHERE NOT test AND (status = 'refund-pending' OR "
            "($1 AND status = 'late')) ORDER BY created_at, id LIMIT $2",
            late_too, static_cast<long long>(limit)));
    });
}

std::vector<PaymentRow> PostgresStore::list_payments(const std::optional<std::string>& round_id, size_t limit) {
    return single([&](Tx& tx) {
        // An empty round_id lists every round. seq orders payments created in the same
        // millisecond, newest first.
        auto rows = tx.exec_params(std::string("SELECT ") + kPaymentColumns +
                                       " FROM payments p WHERE ($1 = '' OR p.round_id = $1) "
                                       "ORDER BY p.created_at DESC, p.seq DESC LIMIT $2",
                                   round_id.value_or(""), static_cast<long long>(limit));
        std::vector<PaymentRow> list;
        for (const auto& row : rows) list.push_back(read_payment(row));
        return list;
    });
}

}  // namespace voxa_plena::server
