// Rounds and the event stream: start, re-time, restart, continue, loop, close and the clock.
#include "events.hpp"
#include "round_timing.hpp"
#include "secrets.hpp"
#include "sql_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

using sql::Access;

// The latest round and the newest event id in one statement, hence one snapshot.
const std::string kLatestRound = std::string("SELECT r.*, (SELECT COALESCE(MAX(id), 0) FROM events) ") +
                                 "FROM (SELECT 1) one LEFT JOIN (SELECT " + kRoundColumns +
                                 " FROM rounds ORDER BY seq DESC LIMIT 1) r ON 1 = 1";

// Reads positions 0 to 10 in kRoundColumns order. The newest event id from kLatestRound follows at
// position 11.
RoundRecord read_round(const sql::Row& row) {
    return RoundRecord{
        row.text(0),    row.integer(1), row.integer(2), row.text(3),
        row.text(4),    row.boolean(5), row.text(6),    Score{row.integer(7), row.integer(8), row.integer(9)},
        row.integer(10)};
}

// A missing or closed round gives an empty view. An ended round still yields a view carrying its
// score and remaining time.
RoundView view_of(std::optional<RoundRecord> round, long long now) {
    RoundView result;
    if (!round || round->status == "closed") return result;
    result.round = std::move(round);
    result.remaining_ms = round_remaining(*result.round, now);
    result.score = result.round->score;
    return result;
}

// The view and the newest event id as of one moment.
std::pair<RoundView, long long> latest(sql::Session& db, long long now) {
    // The LEFT JOIN against the one-row table always returns exactly one row, even when no round
    // exists, so front() has a row to read.
    auto rows = db(kLatestRound);
    const sql::Row& row = rows.front();
    // With no round, every round column is NULL, so column 0 alone decides.
    auto round = row.is_null(0) ? std::nullopt : std::optional<RoundRecord>(read_round(row));
    return {view_of(std::move(round), now), row.integer(11)};
}

RoundView view(sql::Session& db, long long now) { return latest(db, now).first; }

void set_round_status(sql::Session& db, const std::string& id, const char* status) {
    db("UPDATE rounds SET status = ? WHERE id = ?", status, id);
}

// The new round gets a fresh "r_" id and status open. Its score is whatever the caller seeds:
// zero, or a carried-over score.
RoundRecord new_round(sql::Session& db, const SessionSettings& session, long long now, const Score& score) {
    RoundRecord round{
        random_id("r_"), now, session.duration_ms, session.left_label, session.right_label, session.loop, "open",
        score,           0};
    db("INSERT INTO rounds(id, started_at, duration_ms, left_label, right_label, loop, status, score_left, "
       "score_right, score_nulo) VALUES(?, ?, ?, ?, ?, ?, 'open', ?, ?, ?)",
       round.id, now, round.duration_ms, round.left_label, round.right_label, round.loop, score.left, score.right,
       score.nulo);
    return round;
}

// Without a round nothing is due. Otherwise the status flags, the loop flag and the timing go to
// due_step, which picks the step.
ClockStep step_due(const RoundView& current, long long now, long long loop_exposure_ms) {
    if (!current.round) return ClockStep::none;
    const RoundRecord& round = *current.round;
    RoundClockState state{round.status == "open", round.status == "ended", round.loop,
                          RoundTiming{round.started_at, round.duration_ms}};
    return due_step(state, now, loop_exposure_ms);
}

}  // namespace

StoredEvent SqlStore::insert_event(Session& db, const char* kind, const std::string& round_id, const std::string& data,
                                   long long now, const std::string& voxa, long long votes) {
    // The dialect's insert statement returns the new event's id in the first column of its first
    // row.
    auto rows = db(backend_->dialect().insert_event, kind, round_id, voxa, votes, data, now);
    return StoredEvent{rows.front().integer(0), data};
}

StoredEvent SqlStore::round_event(Session& db, long long now) {
    RoundView current = view(db, now);
    // The round id is left empty when the view holds no round, as after a close.
    return insert_event(db, "round", current.round ? current.round->id : "", round_event_json(current), now);
}

// The round on air (or waiting for its loop) gives way to a new one, with or without its score.
Result<Change> SqlStore::replace_round(const SessionSettings& session, long long now, bool keep_score,
                                       bool only_if_idle) {
    return with(Access::ordered, [&](Session& db) -> Result<Change> {
        RoundView current = view(db, now);
        // only_if_idle refuses while a round is live; keep_score refuses when there is no round to
        // carry a score from.
        if (only_if_idle && current.live()) return fail("já existe uma sessão no ar");
        if (keep_score && !current.round) return fail("nenhuma sessão para continuar");
        // The round in view is marked ended before the new one is inserted. A closed round is not
        // in view, so it stays closed.
        if (current.round) set_round_status(db, current.round->id, "ended");
        new_round(db, session, now, keep_score ? current.score : Score{});
        return Change{{round_event(db, now)}};
    });
}

// Starting begins from a zero score and only when no round is live.
Result<Change> SqlStore::start_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, false, true);
}

// Restarting ends whatever is in view and begins again from a zero score.
Result<Change> SqlStore::restart_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, false, false);
}

// Continuing carries the current view's score into the new round.
Result<Change> SqlStore::continue_round(const SessionSettings& session, long long now) {
    return replace_round(session, now, true, false);
}

Result<Change> SqlStore::retime_round(const SessionSettings& session, long long now) {
    return with(Access::ordered, [&](Session& db) -> Result<Change> {
        RoundView current = view(db, now);
        // Only a live round can be re-timed or relabelled.
        if (!current.live()) return fail(kNoRound);
        db("UPDATE rounds SET duration_ms = ?, loop = ?, left_label = ?, right_label = ? WHERE id = ?",
           session.duration_ms, session.loop, session.left_label, session.right_label, current.round->id);
        return Change{{round_event(db, now)}};
    });
}

Result<Change> SqlStore::set_loop(bool loop, long long now) {
    return with(Access::ordered, [&](Session& db) -> Result<Change> {
        RoundView current = view(db, now);
        if (!current.round) return fail(kNoRound);
        db("UPDATE rounds SET loop = ? WHERE id = ?", loop, current.round->id);
        // A loop change emits no event, so clients learn of it only from a later round event.
        return Change{};
    });
}

Result<Change> SqlStore::close_round(long long now) {
    return with(Access::ordered, [&](Session& db) -> Result<Change> {
        RoundView current = view(db, now);
        if (!current.round) return fail(kNoRound);
        // After the close, view() finds no round, so the round event reports none.
        set_round_status(db, current.round->id, "closed");
        return Change{{round_event(db, now)}};
    });
}

// Looks first without the order lock: most ticks find nothing due and hold up no confirmation.
Change SqlStore::advance_clock(long long now, long long loop_exposure_ms) {
    // The state can change between this lock-free look and taking the lock, so the step is worked
    // out again under the lock.
    if (step_due(current_round(now), now, loop_exposure_ms) == ClockStep::none) return {};
    return with(Access::ordered, [&](Session& db) -> Change {
        // Only the leading instance moves the clock.
        if (!backend_->leading(db)) return {};
        RoundView current = view(db, now);
        ClockStep step = step_due(current, now, loop_exposure_ms);
        if (step == ClockStep::none) return {};
        const RoundRecord& round = *current.round;
        if (step == ClockStep::end_round) set_round_status(db, round.id, "ended");
        // A loop round reuses the ended round's labels and duration, keeps loop on and starts from
        // zero.
        if (step == ClockStep::start_loop_round) {
            new_round(db, SessionSettings{round.left_label, round.right_label, round.duration_ms, true}, now, Score{});
        }
        return Change{{round_event(db, now)}};
    });
}

RoundView SqlStore::current_round(long long now) {
    return with(Access::read, [&](Session& db) { return view(db, now); });
}

std::vector<std::pair<RoundRecord, long long>> SqlStore::list_rounds(long long now, size_t limit) {
    return with(Access::read, [&](Session& db) {
        // Newest first by seq. Closed rounds are included, each paired with its remaining time.
        auto rows = db(std::string("SELECT ") + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT ?", limit);
        std::vector<std::pair<RoundRecord, long long>> rounds;
        for (const auto& row : rows.rows) {
            RoundRecord round = read_round(row);
            long long remaining = round_remaining(round, now);
            rounds.emplace_back(std::move(round), remaining);
        }
        return rounds;
    });
}

// The round event carries the score without the replayed votes, so that a client that applies
// both ends with the score the server has.
StreamStart SqlStore::stream_start(std::optional<long long> last_event_id, long long now) {
    auto read = [&](Session& db) {
        // The view and the newest event id come from one statement, so they agree with each other.
        auto [current, newest] = latest(db, now);
        StreamStart start{StoredEvent{newest, {}}, {}};
        // Votes are replayed only when the client names its last event id and a round is live.
        // They are limited to that round's votes after the id, at most replay_window_ of them.
        if (last_event_id && current.live()) {
            auto rows =
                db("SELECT id, data, voxa, votes FROM events WHERE kind = 'vote' AND round_id = ? AND id > ? "
                   "ORDER BY id LIMIT ?",
                   current.round->id, *last_event_id, replay_window_);
            for (const auto& row : rows.rows) {
                start.replay.push_back(StoredEvent{row.integer(0), row.text(1)});
                // For example, a left score of 10 with 3 replayed left votes sends 7 in the round
                // event. A client applying the replay then reaches 10.
                subtract_votes(current.score, row.text(2), row.integer(3));
            }
        }
        start.round_event.data = round_event_json(current);
        return start;
    };
    // Without a replay one statement is one moment already.
    return with(last_event_id ? Access::snapshot : Access::read, read);
}

}  // namespace voxa_plena::server
