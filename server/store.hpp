#pragma once
// Everything the server keeps, as verbs. Each verb is one transaction, so a backend
// either applies it whole or not at all.
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway.hpp"
#include "gateway/result.hpp"
#include "requests.hpp"

namespace voxa_plena::server {

struct Score {
    long long left = 0;
    long long right = 0;
    long long nulo = 0;
};

struct RoundRecord {
    std::string id;
    long long started_at = 0;
    long long duration_ms = 0;
    std::string left_label;
    std::string right_label;
    bool loop = false;
    std::string status;  // "open" until it ends by time ("ended") or by the operator ("closed")
    Score score;         // includes a score carried over by "continue"
    long long amount_cents = 0;
};

// A stream event as stored: increasing id and its JSON text.
struct StoredEvent {
    long long id = 0;
    std::string data;
};

// The events a change produced, in id order, for the fan-out.
struct Change {
    std::vector<StoredEvent> events;
};

// The latest round not closed, when any, with the clock applied.
struct RoundView {
    std::optional<RoundRecord> round;
    long long remaining_ms = 0;
    Score score;
    bool live() const { return round && remaining_ms > 0; }
};

struct NewPayment {
    std::string id;
    std::string charge_id;
    std::string round_id;
    long long created_at = 0;
    std::string voter_name;
    std::string voxa;
    long long amount_cents = 0;
    std::optional<std::string> cpf_hash;
    bool test = false;
};

struct PaymentRow {
    std::string id;
    std::string round_id;
    long long created_at = 0;
    std::string voter_name;
    std::string voxa;
    long long amount_cents = 0;
    long long votes = 0;
    // pending, confirmed, amount-mismatch, expired (past its due date unpaid), or, when paid after
    // its round ended: late (to be given back), refund-pending (sent back, not yet confirmed), refunded
    std::string status;
    bool test = false;
};

struct PendingPayment {
    std::string id;
    std::string charge_id;
    long long created_at = 0;
};

// Where a walk over pending payments stands: past this creation time, then this id.
struct PendingCursor {
    long long created_at = -1;
    std::string id;
};

struct ConfirmOutcome {
    gateway::WebhookAction action{};
    std::string payment_id;
    Change change;
};

// What a new stream is sent first: the round event and the votes it missed.
struct StreamStart {
    StoredEvent round_event;  // id = the newest event id at that moment
    std::vector<StoredEvent> replay;
};

// Rounds and the event stream they feed. Refusals are Portuguese texts; a broken database throws.
class RoundStore {
public:
    virtual ~RoundStore() = default;

    virtual Result<Change> start_round(const SessionSettings& session, long long now) = 0;
    virtual Result<Change> retime_round(const SessionSettings& session, long long now) = 0;
    virtual Result<Change> restart_round(const SessionSettings& session, long long now) = 0;
    virtual Result<Change> continue_round(const SessionSettings& session, long long now) = 0;
    virtual Result<Change> set_loop(bool loop, long long now) = 0;
    virtual Result<Change> close_round(long long now) = 0;
    // Ends a round whose time ran out, or starts the next round of a loop.
    virtual Change advance_clock(long long now, long long loop_exposure_ms) = 0;
    virtual RoundView current_round(long long now) = 0;
    virtual std::vector<std::pair<RoundRecord, long long>> list_rounds(long long now, size_t limit) = 0;

    virtual StreamStart stream_start(std::optional<long long> last_event_id, long long now) = 0;
};

// Checkouts, their confirmation by webhook or check, and the way back of late money.
class PaymentStore {
public:
    virtual ~PaymentStore() = default;

    virtual std::optional<std::string> customer_for(const std::string& cpf_hash) = 0;
    virtual void remember_customer(const std::string& cpf_hash, const std::string& customer_id) = 0;
    virtual void create_payment(const NewPayment& payment) = 0;
    // Applies the webhook rules and, for a confirmation, the score and the vote event, all at once.
    virtual ConfirmOutcome confirm_payment(const gateway::WebhookEvent& event, long long now) = 0;
    // Several confirmations, in order, each under the same rules as alone. A backend that can
    // commits them in one transaction; this fallback commits each on its own.
    virtual std::vector<ConfirmOutcome> confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                         long long now) {
        std::vector<ConfirmOutcome> outcomes;
        for (const auto& event : events) outcomes.push_back(confirm_payment(event, now));
        return outcomes;
    }
    virtual std::optional<std::string> payment_status(const std::string& payment_id) = 0;
    // Pending real payments created at or before `created_before` and past `after`, oldest first.
    virtual std::vector<PendingPayment> pending_payments(const PendingCursor& after, long long created_before,
                                                         size_t limit) = 0;
    // Moves a payment from status `from` to `to`; false when it was not in `from` any more.
    virtual bool move_payment(const std::string& payment_id, const std::string& from, const std::string& to) = 0;
    // Payments whose money is to go back: refund-pending ones, and late ones too when `late_too`.
    virtual std::vector<PendingPayment> refunds_due(bool late_too, size_t limit) = 0;
    virtual std::vector<PaymentRow> list_payments(const std::optional<std::string>& round_id, size_t limit) = 0;
};

// Operator accounts, sign-in tokens (stored hashed) and sign-in attempts per address.
class AccessStore {
public:
    virtual ~AccessStore() = default;

    // Setting a password revokes every token of the account.
    virtual void set_admin_password(const std::string& email, const std::string& password_hash) = 0;
    virtual std::optional<std::string> admin_password_hash(const std::string& email) = 0;
    virtual void save_token(const std::string& token_hash, const std::string& email, long long expires_at) = 0;
    virtual bool token_valid(const std::string& token_hash, long long now) = 0;
    virtual void revoke_token(const std::string& token_hash) = 0;
    // Records the attempt; false when `limit` attempts were already made within the window.
    // Recorded before the password is checked, so parallel guesses cannot slip past the limit.
    virtual bool note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) = 0;
    // A successful sign-in: the address's attempts stop counting.
    virtual void forget_login_attempts(const std::string& address) = 0;
    // After a refusal: how long until the address may try again.
    virtual long long login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) = 0;
};

// Everything the server keeps.
class Store : public RoundStore, public PaymentStore, public AccessStore {
public:
    // Drops expired tokens, old attempts and events beyond the replay window.
    virtual void prune(long long now) = 0;
    // Writes everything to the main database file (on stop).
    virtual void flush() = 0;
};

}  // namespace voxa_plena::server
