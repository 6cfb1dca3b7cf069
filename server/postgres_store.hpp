#pragma once
// The store shared by several server instances: PostgreSQL through a small connection pool.
// Every change that produces stream events holds one transaction-scoped advisory lock, so
// event ids are committed in increasing order and an instance reading "ids after n" misses none.
#include "postgres.hpp"
#include "store.hpp"

namespace voxa_plena::server {

struct PostgresOptions {
    int replay_window = 1000;
    size_t connections = 4;
};

// The schema steps in the order they apply, each recorded once in schema_migrations.
struct Migration {
    int version = 0;
    const char* sql = "";
};
// The steps after `applied`, in version order; throws when the database is newer than this server.
std::vector<Migration> migrations_after(int applied, std::vector<Migration> all);

class PostgresStore final : public Store {
public:
    PostgresStore(const std::string& connection, PostgresOptions options);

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
    void flush() override {}

    // From now on the time-driven verbs (advance_clock, pending_payments, prune) do their work
    // only while `term` is the current lease, checked in their own transaction.
    void fence_with(std::shared_ptr<const postgres::LeaderTerm> term) { term_ = std::move(term); }

private:
    using Tx = pqxx::transaction_base;

    // Runs `work` in one transaction and commits it.
    template <class Work>
    auto atomic(Work work) {
        return pool_.with([&](pqxx::connection& connection) {
            pqxx::work tx(connection);
            auto result = work(tx);
            tx.commit();
            return result;
        });
    }
    // Runs `change` in one transaction holding the event-order lock, and commits it.
    template <class Work>
    auto ordered(Work change) {
        return atomic([&](Tx& tx) {
            tx.exec_params("SELECT pg_advisory_xact_lock($1)", postgres::kEventOrderLock);
            return change(tx);
        });
    }
    // Runs a single statement (or independent reads) without BEGIN and COMMIT round trips:
    // each statement commits on its own.
    template <class Statement>
    auto single(Statement statement) {
        return pool_.with([&](pqxx::connection& connection) {
            pqxx::nontransaction tx(connection);
            return statement(tx);
        });
    }

    void migrate();
    static std::optional<RoundRecord> latest_round(Tx& tx);
    static RoundView view(Tx& tx, long long now);
    static StreamStart fresh_start(Tx& tx, long long now);
    static RoundRecord new_round(Tx& tx, const SessionSettings& session, long long now, const Score& score);
    static void set_round_status(Tx& tx, const std::string& id, const char* status);
    static StoredEvent insert_event(Tx& tx, const char* kind, const std::string& round_id, const std::string& data,
                                    long long now, const std::string& voxa = {}, long long votes = 0);
    static StoredEvent round_event(Tx& tx, long long now);
    Result<Change> replace_round(const SessionSettings& session, long long now, bool keep_score, bool only_if_idle);
    static std::optional<gateway::KnownPayment> known_payment(Tx& tx, const std::string& charge_id, long long now,
                                                              PaymentRow& row);
    static void apply_confirmation(Tx& tx, const PaymentRow& payment, long long now, Change& change);
    static ConfirmOutcome confirm_in(Tx& tx, const gateway::WebhookEvent& event, long long now);

    bool leading(Tx& tx) const;

    postgres::Pool pool_;
    PostgresOptions options_;
    std::shared_ptr<const postgres::LeaderTerm> term_;
};

}  // namespace voxa_plena::server
