// Rounds in the SQLite store: start, re-time, restart, continue, loop, close and the clock.
#include "events.hpp"
#include "round_timing.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

// Reads the eleven columns by position; column 5 is the loop flag, nonzero as true, and 7 to 9
// form the score.
RoundRecord read_round(const sqlite::Statement& row) {
    return RoundRecord{
        row.text(0),    row.integer(1),      row.integer(2), row.text(3),
        row.text(4),    row.integer(5) != 0, row.text(6),    Score{row.integer(7), row.integer(8), row.integer(9)},
        row.integer(10)};
}

}  // namespace

// Takes no lock: callers hold mutex_. The highest seq is the newest round; when it is closed there
// is no current round, even if an older one was never closed.
std::optional<RoundRecord> SqliteStore::latest_round() {
    auto query = db_.cached(std::string("SELECT ") + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT 1");
    if (!query->step()) return std::nullopt;
    RoundRecord round = read_round(*query);
    if (round.status == "closed") return std::nullopt;
    return round;
}

// Without a current round only the empty round is returned.
RoundView SqliteStore::view(long long now) {
    RoundView result;
    result.round = latest_round();
    if (!result.round) return result;
    result.remaining_ms = round_remaining(*result.round, now);
    result.score = result.round->score;
    return result;
}

// No lock or transaction of its own; it runs inside the caller's.
void SqliteStore::set_round_status(const std::string& id, const char* status) {
    db_.prepare("UPDATE rounds SET status = ? WHERE id = ?").bind(1, status).bind(2, id).run();
}

// Each round gets a fresh random id and starts open at now with the given score, which is zero
// except when continue_round carries one over.
RoundRecord SqliteStore::new_round(const SessionSettings& session, long long now, const Score& score) {
    RoundRecord round{
        random_id("r_"), now, session.duration_ms, session.left_label, session.right_label, session.loop, "open",
        score,           0};
    db_.prepare(
           "INSERT INTO rounds(id, started_at, duration_ms, left_label, right_label, loop, status, score_left, "
           "score_right, score_nulo) VALUES(?, ?, ?, ?, ?, ?, 'open', ?, ?, ?)")
        .bind(1, round.id)
        .bind(2, now)
        .bind(3, round.duration_ms)
        .bind(4, round.left_label)
        .bind(5, round.right_label)
        .bind(6, round.loop ? 1LL : 0LL)
        .bind(7, score.left)
        .bind(8, score.right)
        .bind(9, score.nulo)
        .run();
    return round;
}

StoredEvent SqliteStore::insert_event(const char* kind, const std::string& round_id, const std::string& data,
                                      long long now, const std::string& voxa, long long votes) {
    db_.cached("INSERT INTO events(kind, round_id, voxa, votes, data, created_at) VALUES(?, ?, ?, ?, ?, ?)")
        ->bind(1, kind)
        .bind(2, round_id)
        .bind(3, voxa)
        .bind(4, votes)
        .bind(5, data)
        .bind(6, now)
        .run();
    // Returns the autoincrement id this insert just made, paired with its data.
    return StoredEvent{db_.last_insert_id(), data};
}

StoredEvent SqliteStore::round_event(long long now) {
    RoundView current = view(now);
    // After a close no round is current, so the event is stored with an empty round id.
    return insert_event("round", current.round ? current.round->id : "", round_event_json(current), now);
}

// The round on air (or waiting for its loop) gives way to a new one, with or without its score.
Result<Change> SqliteStore::replace_round(const SessionSettings& session, long long now, bool keep_score) {
    // Callers hold mutex_. A failed continue returns before any write, leaving the transaction
    // uncommitted.
    sqlite::Transaction transaction(db_);
    RoundView current = view(now);
    if (keep_score && !current.round) return fail("nenhuma sessão para continuar");
    // The outgoing round is marked ended, not closed; the new round, with its higher seq, becomes
    // the latest.
    if (current.round) set_round_status(current.round->id, "ended");
    new_round(session, now, keep_score ? current.score : Score{});
    Change change{{round_event(now)}};
    transaction.commit();
    return change;
}

Result<Change> SqliteStore::start_round(const SessionSettings& session, long long now) {
    std::lock_guard lock(mutex_);
    // Starting is refused while a round is live; restart_round replaces even a live round.
    if (view(now).live()) return fail("já existe uma sessão no ar");
    return replace_round(session, now, false);
}

Result<Change> SqliteStore::restart_round(const SessionSettings& session, long long now) {
    std::lock_guard lock(mutex_);
    return replace_round(session, now, false);
}

Result<Change> SqliteStore::continue_round(const SessionSettings& session, long long now) {
    std::lock_guard lock(mutex_);
    // Like restart, but the new round starts from the old round's score.
    return replace_round(session, now, true);
}

Result<Change> SqliteStore::retime_round(const SessionSettings& session, long long now) {
    std::lock_guard lock(mutex_);
    sqlite::Transaction transaction(db_);
    RoundView current = view(now);
    if (!current.live()) return fail(kNoRound);
    // Changed in place: id, started_at and score are kept; only duration, loop and labels change.
    db_.prepare("UPDATE rounds SET duration_ms = ?, loop = ?, left_label = ?, right_label = ? WHERE id = ?")
        .bind(1, session.duration_ms)
        .bind(2, session.loop ? 1LL : 0LL)
        .bind(3, session.left_label)
        .bind(4, session.right_label)
        .bind(5, current.round->id)
        .run();
    Change change{{round_event(now)}};
    transaction.commit();
    return change;
}

// Needs only an unclosed round, live or not, and writes no event and opens no transaction,
// returning an empty Change.
Result<Change> SqliteStore::set_loop(bool loop, long long now) {
    std::lock_guard lock(mutex_);
    RoundView current = view(now);
    if (!current.round) return fail(kNoRound);
    db_.prepare("UPDATE rounds SET loop = ? WHERE id = ?").bind(1, loop ? 1LL : 0LL).bind(2, current.round->id).run();
    return Change{};
}

Result<Change> SqliteStore::close_round(long long now) {
    std::lock_guard lock(mutex_);
    sqlite::Transaction transaction(db_);
    RoundView current = view(now);
    if (!current.round) return fail(kNoRound);
    // Closed is the one status latest_round hides, so no round is current until another is
    // started.
    set_round_status(current.round->id, "closed");
    Change change{{round_event(now)}};
    transaction.commit();
    return change;
}

Change SqliteStore::advance_clock(long long now, long long loop_exposure_ms) {
    std::lock_guard lock(mutex_);
    RoundView current = view(now);
    if (!current.round) return {};
    const RoundRecord& round = *current.round;
    RoundClockState state{round.status == "open", round.status == "ended", round.loop,
                          RoundTiming{round.started_at, round.duration_ms}};
    // due_step decides from status, loop flag and timing whether anything is due; the transaction
    // opens only when something is, so an idle tick writes nothing.
    ClockStep step = due_step(state, now, loop_exposure_ms);
    if (step == ClockStep::none) return {};
    sqlite::Transaction transaction(db_);
    if (step == ClockStep::end_round) set_round_status(round.id, "ended");
    // A loop round copies labels and duration, keeps looping and starts from zero; the ended round
    // is left as it was and is simply no longer the latest.
    if (step == ClockStep::start_loop_round) {
        new_round(SessionSettings{round.left_label, round.right_label, round.duration_ms, true}, now, Score{});
    }
    Change change{{round_event(now)}};
    transaction.commit();
    return change;
}

RoundView SqliteStore::current_round(long long now) {
    std::lock_guard lock(mutex_);
    return view(now);
}

std::vector<std::pair<RoundRecord, long long>> SqliteStore::list_rounds(long long now, size_t limit) {
    std::lock_guard lock(mutex_);
    // Unlike latest_round, this lists closed rounds too, newest first, each with its remaining
    // time at now.
    auto query = db_.prepare(std::string("SELECT ") + kRoundColumns + " FROM rounds ORDER BY seq DESC LIMIT ?");
    query.bind(1, static_cast<long long>(limit));
    std::vector<std::pair<RoundRecord, long long>> rounds;
    while (query.step()) {
        RoundRecord round = read_round(query);
        long long remaining = round_remaining(round, now);
        rounds.emplace_back(std::move(round), remaining);
    }
    return rounds;
}

}  // namespace voxa_plena::server
