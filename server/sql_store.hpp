/*
 * Implements every `Store` operation once over an `sql::Backend`. A subclass supplies the backend
 * and a replay window through the protected constructor. `with` runs a piece of work as the given
 * access mode says and returns the work's result. The private helpers take an open `Session`, so
 * several steps can share one backend run. Checkout writes are gathered by `checkout_writes_`,
 * which runs each of its batches as a transaction on the same backend.
 */
#pragma once
// The store's rules, written once over a backend's connections and its SQL dialect.
#include <memory>
#include <optional>
#include <type_traits>

#include "batched_writes.hpp"
#include "store.hpp"
#include "store_sql.hpp"

namespace voxa_plena::server {

class SqlStore : public Store {
public:
    Result<Change> start_round(const SessionSettings& session, long long now) override;
    Result<Change> retime_round(const SessionSettings& session, long long now) override;
    Result<Change> restart_round(const SessionSettings& session, long long now) override;
    Result<Change> continue_round(const SessionSettings& session, long long now) override;
    Result<Change> set_loop(bool loop, long long now) override;
    Result<Change> close_round(long long now) override;
    Change advance_clock(long long now, long long loop_exposure_ms) override;
    RoundView current_round(long long now) override;
    std::vector<std::pair<RoundRecord, long long>> list_rounds(long long now, size_t limit) override;
    StreamStart stream_start(std::optional<long long> last_event_id, long long now) override;

    std::optional<std::string> customer_for(const std::string& cpf_hash) override;
    void remember_customer(const std::string& cpf_hash, const std::string& customer_id) override;
    void create_payment(const NewPayment& payment) override;
    ConfirmOutcome confirm_payment(const gateway::WebhookEvent& event, long long now) override;
    std::vector<ConfirmOutcome> confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                 long long now) override;
    std::optional<std::string> payment_status(const std::string& payment_id) override;
    std::vector<PendingPayment> pending_payments(const PendingCursor& after, long long created_before,
                                                 size_t limit) override;
    bool move_payment(const std::string& payment_id, const std::string& from, const std::string& to) override;
    std::vector<PendingPayment> refunds_due(bool late_too, size_t limit) override;
    std::vector<PaymentRow> list_payments(const std::optional<std::string>& round_id, size_t limit) override;

    void set_admin_password(const std::string& email, const std::string& password_hash) override;
    std::optional<std::string> admin_password_hash(const std::string& email) override;
    void save_token(const std::string& token_hash, const std::string& email, long long expires_at) override;
    bool token_valid(const std::string& token_hash, long long now) override;
    void revoke_token(const std::string& token_hash) override;
    bool note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) override;
    void forget_login_attempts(const std::string& address) override;
    long long login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) override;

    void prune(long long now) override;
    // Hands flushing on to the backend.
    void flush() override { backend_->flush(); }

protected:
    // `checkout_writes_` calls through `backend_`, so `backend_` must stay declared before it and
    // therefore be built first.
    SqlStore(std::unique_ptr<sql::Backend> backend, int replay_window)
        : backend_(std::move(backend)),
          replay_window_(replay_window),
          checkout_writes_([this](const auto& body) { backend_->run(sql::Access::transaction, body); }) {}
    // Gives subclasses direct access to the backend they passed in.
    sql::Backend& backend() { return *backend_; }

private:
    using Session = sql::Session;

    // Runs `work` as `access` says and hands back what it returned.
    template <class Work>
    auto with(sql::Access access, Work work) {
        using Out = std::invoke_result_t<Work, Session&>;
        // A void work returns nothing, so only the run happens.
        if constexpr (std::is_void_v<Out>) {
            backend_->run(access, [&](Session& session) { work(session); });
        } else {
            // `Out` need not be default-constructible. The result is built inside the callback and
            // moved out once `run` returns.
            std::optional<Out> out;
            backend_->run(access, [&](Session& session) { out.emplace(work(session)); });
            return std::move(*out);
        }
    }

    // `voxa` and `votes` default to empty and 0 for events that do not concern a vote.
    StoredEvent insert_event(Session& db, const char* kind, const std::string& round_id, const std::string& data,
                             long long now, const std::string& voxa = {}, long long votes = 0);
    StoredEvent round_event(Session& db, long long now);
    Result<Change> replace_round(const SessionSettings& session, long long now, bool keep_score, bool only_if_idle);
    // Adds what the confirmation changes to the caller's `change`, inside the caller's session.
    void apply_confirmation(Session& db, const PaymentRow& payment, long long now, Change& change);
    ConfirmOutcome confirm_in(Session& db, const gateway::WebhookEvent& event, long long now);

    std::unique_ptr<sql::Backend> backend_;
    int replay_window_;
    BatchedWrites<Session> checkout_writes_;  // a checkout's customer and payment rows
};

}  // namespace voxa_plena::server
