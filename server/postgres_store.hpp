#pragma once
// The store shared by several server instances: PostgreSQL through a small connection pool.
// Every change that produces stream events holds one transaction-scoped advisory lock, so
// event ids are committed in increasing order and an instance reading "ids after n" misses none.
#include "postgres.hpp"
#include "sql_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {

struct PostgresOptions {
    int replay_window = 1000;
    size_t connections = 4;
};

namespace postgres {

class Backend final : public sql::Backend {
public:
    Backend(const std::string& connection, size_t connections);

    const sql::Dialect& dialect() const override;
    void run(sql::Access access, const std::function<void(sql::Session&)>& work) override;
    // Time-driven work goes on only while `term_` is the current lease.
    bool leading(sql::Session& db) override;

    void fence_with(std::shared_ptr<const LeaderTerm> term) { term_ = std::move(term); }

private:
    void migrate();

    Pool pool_;
    std::shared_ptr<const LeaderTerm> term_;
};

}  // namespace postgres

class PostgresStore final : public SqlStore {
public:
    PostgresStore(const std::string& connection, PostgresOptions options);

    ConfirmOutcome confirm_payment(const gateway::WebhookEvent& event, long long now) override;
    // The same rules as one by one, in a fixed number of statements however large the lot, with
    // one notification for the whole lot: the order lock is held for fewer round trips, so two
    // instances confirming at once wait less on each other.
    std::vector<ConfirmOutcome> confirm_payments(const std::vector<gateway::WebhookEvent>& events,
                                                 long long now) override;

    // From now on the time-driven verbs (advance_clock, pending_payments, refunds_due, prune) do
    // their work only while `term` is the current lease, checked in their own transaction.
    void fence_with(std::shared_ptr<const postgres::LeaderTerm> term);
};

}  // namespace voxa_plena::server
