#pragma once
// The embedded default store: one SQLite file in WAL mode, one connection behind a mutex.
#include <mutex>

#include "sqlite.hpp"
#include "store.hpp"

namespace voxa_plena::server {

struct SqliteOptions {
    int replay_window = 1000;  // vote events kept for reconnecting streams
    // fsync every commit (synchronous=FULL): a confirmation answered 200 survives a power cut, not
    // only a crash of the process. Group commit keeps the fsyncs few under a burst.
    bool full_sync = true;
};

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, SqliteOptions options);

    Result<Change> start_round(const SessionSettings& session, long long now) override;
    Result<Change> retime_round(const SessionSettings& session, long long now) override;
    Result<Change> restart_round(const SessionSettings& session, long long now) override;
    Result<Change> continue_round(const SessionSettings& session, long long now) override;
    Result<Change> set_loop(bool loop, long long now) override;
    Result<Change> close_round(long long now) override;
    Change advance_clock(long long now, long long loop_exposure_ms) override;
    RoundView current_round(long long now) override;
    std::vector<std::pair<RoundRecord, long long>> list_rounds(long long now, size_t limit) override;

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

    StreamStart stream_start(std::optional<long long> last_event_id, long long now) override;

    void set_admin_password(const std::string& email, const std::string& password_hash) override;
    std::optional<std::string> admin_password_hash(const std::string& email) override;
    void save_token(const std::string& token_hash, const std::string& email, long long expires_at) override;
    bool token_valid(const std::string& token_hash, long long now) override;
    void revoke_token(const std::string& token_hash) override;
    bool note_login_attempt(const std::string& address, long long now, long long window_ms, int limit) override;
    void forget_login_attempts(const std::string& address) override;
    long long login_blocked_for(const std::string& address, long long now, long long window_ms, int limit) override;

    void prune(long long now) override;
    void flush() override;

private:
    void migrate();
    std::optional<RoundRecord> latest_round();
    RoundView view(long long now);
    RoundRecord new_round(const SessionSettings& session, long long now, const Score& score);
    void set_round_status(const std::string& id, const char* status);
    StoredEvent insert_event(const char* kind, const std::string& round_id, const std::string& data, long long now,
                             const std::string& voxa = {}, long long votes = 0);
    StoredEvent round_event(long long now);
    Result<Change> replace_round(const SessionSettings& session, long long now, bool keep_score);
    std::optional<gateway::KnownPayment> known_payment(const std::string& charge_id, long long now, PaymentRow& row);
    void apply_confirmation(const PaymentRow& payment, long long now, Change& change);
    ConfirmOutcome confirm_within(const gateway::WebhookEvent& event, long long now);

    std::mutex mutex_;
    sqlite::Database db_;
    SqliteOptions options_;
};

}  // namespace voxa_plena::server
