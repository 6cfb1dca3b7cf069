#pragma once
// Rules every store backend applies alike, whatever its SQL.
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/gateway.hpp"
#include "store.hpp"

namespace voxa_plena::server {

// The columns a RoundRecord is read from, in its field order.
inline constexpr const char* kRoundColumns =
    "id, started_at, duration_ms, left_label, right_label, loop, status, score_left, score_right, score_nulo, "
    "amount_cents";
inline constexpr const char* kNoRound = "nenhuma rodada aberta";
// Sign-in attempts are kept a day, far longer than any window that counts them.
inline constexpr long long kAttemptsKeptMs = 86'400'000;

// The schema steps in the order they apply, each recorded once by the backend.
struct Migration {
    int version = 0;
    const char* sql = "";
};
// A database that a newer server already brought past the steps this one knows.
struct NewerSchema : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The steps after `applied`, in version order; throws NewerSchema when the database is newer.
std::vector<Migration> migrations_after(int applied, std::vector<Migration> all);

long long round_remaining(const RoundRecord& round, long long now);
// The payment status a webhook decision leaves behind, or null when it leaves the payment alone.
const char* status_after(gateway::WebhookAction action);
// The rounds column that counts the votes of `voxa`.
const char* score_column(const std::string& voxa);
// Takes replayed votes out of a score, so that a client applying both ends with the stored score.
void subtract_votes(Score& score, const std::string& voxa, long long votes);

}  // namespace voxa_plena::server
