// Rounds in the PostgreSQL store: start, re-time, restart, continue, loop, close and the clock.
#include "events.hpp"
#include "postgres_store.hpp"
#include "round_timing.hpp"
#include "secrets.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

// Reads the eleven round columns by position, the score from cells 7 to 9, so every query passed
// here must select kRoundColumns first and in that order.
RoundRecord read_round(const pqxx::row& row) {
    return RoundRecord{
        row[0].as<std::string>(), row[1].as<long long>(),
        row[2].as<long long>(),   row[3].as<std::string>(),
        row[4].as<std::string>(), row[5].as<bool>(),
        row[6].as<std::string>(), Score{row[7].as<long long>(), row[8].as<long long>(), row[9].as<long long>()},
        row[10].as<long long>()};
}

// A missing or closed round gives an empty view, with no round and the default remaining time and
// score.
RoundView view_of(std::optional<RoundRecord> round, long long now) {
    RoundView result;
    if (!round || round->status == "closed") return result;
    result.round = std::move(round);
    result.remaining_ms = round_remaining(*result.round, now);
    result.score = result.round->score;
    return result;
}

}  // namespace

// Only the newest row by seq is looked at: once it is closed, no round is current, whatever the
// older rows say.
std::optional<RoundRecord> PostgresStore::latest_round(Tx& tx) {
    auto rows = tx.exec(std::string("SELECT ") + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT 1");
    if (rows.empty()) return std::nullopt;
    RoundRecord round = read_round(rows[0]);
    if (round.status == "closed") return std::nullopt;
    return round;
}

// The round and the newest event id in one statement, hence one snapshot and one round trip:
// what a new stream without Last-Event-ID starts from.
StreamStart PostgresStore::fresh_start(Tx& tx, long long now) {
    // The LEFT JOIN LATERAL off a one-row FROM always yields exactly one row, so [0] holds even
    // with no rounds. Then the round cells are null, and cell 11, after the eleven round columns,
    // is the highest event id, or 0 when the events table is empty.
    auto row =
        tx.exec(std::string("SELECT r.*, (SELECT COALESCE(MAX(id), 0) FROM events) FROM (SELECT 1) one ") +
                "LEFT JOIN LATERAL (SELECT " + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT 1) r ON true")[0];
    auto round = row[0].is_null() ? std::nullopt : std::optional<RoundRecord>(read_round(row));
    // A closed newest round still reaches view_of, which turns it into the empty view.
    return StreamStart{StoredEvent{row[11].as<long long>(), round_event_json(view_of(std::move(round), now))}, {}};
}

RoundView PostgresStore::view(Tx& tx, long long now) { return view_of(latest_round(tx), now); }

void PostgresStore::set_round_status(Tx& tx, const std::string& id, const char* status) {
    tx.exec_params("UPDATE rounds SET status = $1 WHERE id = $2", status, id);
}

// The row always starts as 'open' with the given score. amount_cents is left out of the insert, so
// it starts at the column's default of zero.
RoundRecord PostgresStore::new_round(Tx& tx, const SessionSettings& session, long long now, const Score& score) {
    RoundRecord round{
        random_id("r_"), now, session.duration_ms, session.left_label, session.right_label, session.loop, "open",
        score,           0};
    tx.exec_params(
        "INSERT INTO rounds(id, started_at, duration_ms, left_label, right_label, loop, status, score_left, "
        "score_right, score_nulo) VALUES($1, $2, $3, $4, $5, $6, 'open', $7, $8, $9)",
        round.id, now, round.duration_ms, round.left_label, round.right_label, round.loop, score.left, score.right,
        score.nulo);
    return round;
}

// The id is the payload of the notification that wakes every instance's event feed.
StoredEvent PostgresStore::insert_event(Tx& tx, const char* kind, const std::string& round_id, const std::string& data,
                                        long long now, const std::string& voxa, long long votes) {
    // Inserting and notifying in one statement ties the notification to this transaction.
    // PostgreSQL delivers it only on commit, so no feed is woken for an event that rolls back.
    auto id = tx.exec_params1(
                    "WITH stored AS (INSERT INTO events(kind, round_id, voxa, votes, data, created_at) "
                    "VALUES($1, $2, $3, $4, $5, $6) RETURNING id) "
                    "SELECT id, pg_notify($7, id::text) FROM stored",
                    kind, round_id, voxa, votes, data, now, postgres::kEventChannel)[0]
                  .as<long long>();
    return StoredEvent{id, data};
}

StoredEvent PostgresStore::round_event(Tx& tx, long long now) {
    RoundView current = view(tx, now);
    // After a close the view is empty, so the event is stored with an empty round id, since the
    // column is NOT NULL.
    return insert_event(tx, "round", current.round ? current.round->id : "", round_event_json(current), now);
}

// The round on air (or waiting for its loop) gives way to a new one, with or without its score.
Result<Change> PostgresStore::replace_round(const SessionSettings& session, long long now, bool keep_score,
                                            bool only_if_idle) {
    // The callers differ only in the two flags. Start fails while a round is live, continue fails
    // without a round to take the score from, and restart does neither. For example, continuing a
    // round at 5-3-1 opens the new one at 5-3-1, while restarting opens it at 0-0-0.
    return ordered([&](Tx& tx) -> Result<Change> {
        RoundView current = view(tx, now);
        if (only_if_idle && current.live()) return fail("já existe uma sessão no ar");
        if (keep_score && !current.round) return fail("nenhuma sessão para continuar");
        // The old round is marked ended before the insert, so it no longer counts as open.
        if (current.round) set_round_status(tx, current.round->id, "ended");
        new_round(tx, session, now, keep_score ? current.score : Score{});
        // The event is built from a fresh view, so it carries the round just inserted.
        return Change{{round_event(tx, now)}};
    });
}

Result<Change> PostgresStore::start_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, false, true);
}

Result<Change> PostgresStore::restart_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, false, false);
}

Result<Change> PostgresStore::continue_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, true, false);
}

Result<Change> PostgresStore::retime_round(const SessionSettings& session, long long now) {
    return ordered([&](Tx& tx) -> Result<Change> {
        RoundView current = view(tx, now);
        if (!current.live()) return fail(kNoRound);
        // The round is updated in place: started_at and the score are kept, so the new duration
        // counts from the original start, not from now.
        tx.exec_params("UPDATE rounds SET duration_ms = $1, loop = $2, left_label = $3, right_label = $4 WHERE id = $5",
                       session.duration_ms, session.loop, session.left_label, session.right_label, current.round->id);
        return Change{{round_event(tx, now)}};
    });
}

Result<Change> PostgresStore::set_loop(bool loop, long long now) {
    return ordered([&](Tx& tx) -> Result<Change> {
        RoundView current = view(tx, now);
        // This checks only that a round is current, not that it is live.
        if (!current.round) return fail(kNoRound);
        tx.exec_params("UPDATE rounds SET loop = $1 WHERE id = $2", loop, current.round->id);
        // It returns an empty change: no event is stored, so no feed is woken.
        return Change{};
    });
}

Result<Change> PostgresStore::close_round(long long now) {
    return ordered([&](Tx& tx) -> Result<Change> {
        RoundView current = view(tx, now);
        if (!current.round) return fail(kNoRound);
        // Closed rounds drop out of every view, so the round event that follows carries no round.
        set_round_status(tx, current.round->id, "closed");
        return Change{{round_event(tx, now)}};
    });
}

namespace {

ClockStep step_due(const RoundView& current, long long now, long long loop_exposure_ms) {
    if (!current.round) return ClockStep::none;
    const RoundRecord& round = *current.round;
    // The status maps onto the open and ended flags the timing rules take; any other status sets
    // neither.
    RoundClockState state{round.status == "open", round.status == "ended", round.loop,
                          RoundTiming{round.started_at, round.duration_ms}};
    return due_step(state, now, loop_exposure_ms);
}

}  // namespace

// Looks first without the order lock: most ticks find nothing due and hold up no confirmation.
Change PostgresStore::advance_clock(long long now, long long loop_exposure_ms) {
    if (step_due(current_round(now), now, loop_exposure_ms) == ClockStep::none) return {};
    return ordered([&](Tx& tx) -> Change {
        // Only an instance for which leading(tx) holds may move the clock; the others return an
        // empty change.
        if (!leading(tx)) return {};
        RoundView current = view(tx, now);
        // This is checked again under the lock, since another instance may have acted between the
        // two reads.
        ClockStep step = step_due(current, now, loop_exposure_ms);
        if (step == ClockStep::none) return {};
        const RoundRecord& round = *current.round;
        // An ending round is kept as ended. A loop step inserts a new round with the same labels
        // and duration, loop on and a zero score, and leaves the previous row's status as it was.
        if (step == ClockStep::end_round) set_round_status(tx, round.id, "ended");
        if (step == ClockStep::start_loop_round) {
            new_round(tx, SessionSettings{round.left_label, round.right_label, round.duration_ms, true}, now, Score{});
        }
        return Change{{round_event(tx, now)}};
    });
}

RoundView PostgresStore::current_round(long long now) {
    return single([&](Tx& tx) { return view(tx, now); });
}

// Unlike view, this lists closed rounds too, newest first, each with its remaining time against
// now.
std::vector<std::pair<RoundRecord, long long>> PostgresStore::list_rounds(long long now, size_t limit) {
    return single([&](Tx& tx) {
        auto rows = tx.exec_params(std::string("SELECT ") + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT $1",
                                   static_cast<long long>(limit));
        std::vector<std::pair<RoundRecord, long long>> rounds;
        for (const auto& row : rows) {
            RoundRecord round = read_round(row);
            long long remaining = round_remaining(round, now);
            rounds.emplace_back(std::move(round), remaining);
        }
        return rounds;
    });
}

}  // namespace voxa_plena::server
