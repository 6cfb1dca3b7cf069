/*
 * Rules every store backend shares: how much time an open round has left, which payment status a
 * webhook decision leaves, which score column or field a vote side counts in, and which schema
 * steps a database still needs. Each is a pure function of its arguments, so backends on different
 * SQL dialects reach the same results.
 */
#include "store_rules.hpp"

#include <algorithm>

#include "round_timing.hpp"

namespace voxa_plena::server {

long long round_remaining(const RoundRecord& round, long long now) {
    // A round that ended or was closed has no time left, whatever the clock says; only an open
    // round goes to the timing.
    if (round.status != "open") return 0;
    return remaining_ms(RoundTiming{round.started_at, round.duration_ms}, now);
}

const char* status_after(gateway::WebhookAction action) {
    switch (action) {
    case gateway::WebhookAction::confirm:
        return "confirmed";
    case gateway::WebhookAction::confirm_late:
        return "late";
    case gateway::WebhookAction::reject_amount:
        return "amount-mismatch";
    // Every other decision leaves the payment's status as it was.
    default:
        return nullptr;
    }
}

const char* score_column(const std::string& voxa) {
    // Any side other than "left" or "right", the empty string included, counts as nulo.
    return voxa == "left" ? "score_left" : voxa == "right" ? "score_right" : "score_nulo";
}

void subtract_votes(Score& score, const std::string& voxa, long long votes) {
    // Same mapping as score_column; a caller adds votes by passing a negative count.
    long long& side = voxa == "left" ? score.left : voxa == "right" ? score.right : score.nulo;
    side -= votes;
}

std::vector<Migration> migrations_after(int applied, std::vector<Migration> all) {
    // Sorted first, so back() is the newest known step. For steps {3, 1, 2} with applied 2 the
    // result is just step 3; with applied 4 this throws.
    std::sort(all.begin(), all.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    if (!all.empty() && applied > all.back().version) {
        throw NewerSchema("banco de dados de uma versão mais nova do servidor (esquema " + std::to_string(applied) +
                          ")");
    }
    std::erase_if(all, [applied](const Migration& step) { return step.version <= applied; });
    return all;
}

}  // namespace voxa_plena::server
