#include "stream_openings.hpp"

#include <algorithm>

#include "events.hpp"
#include "store_rules.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

Score score_of(const json& score) {
    return Score{score.value("left", 0LL), score.value("right", 0LL), score.value("nulo", 0LL)};
}

std::optional<RoundRecord> round_of(const json& round) {
    if (!round.is_object()) return std::nullopt;
    return RoundRecord{round.value("id", ""),
                       round.value("startedAt", 0LL),
                       round.value("durationMs", 0LL),
                       round.value("leftLabel", ""),
                       round.value("rightLabel", ""),
                       round.value("loop", false),
                       "open",
                       {},
                       0};
}

}  // namespace

StreamOpenings::StreamOpenings(std::function<long long()> clock, size_t replay_window)
    : clock_(std::move(clock)), replay_window_(replay_window) {}

// The store's answer holds the replayed votes apart from the score; here the score holds them all.
void StreamOpenings::reset(const StreamStart& start) {
    std::lock_guard lock(mutex_);
    votes_.clear();
    take_round_event(start.round_event.data);
    for (const StoredEvent& event : start.replay) take_vote(event, json::parse(event.data));
    newest_id_ = start.round_event.id;
}

void StreamOpenings::follow(const Change& change) {
    std::lock_guard lock(mutex_);
    for (const StoredEvent& event : change.events) {
        json fields = json::parse(event.data, nullptr, false);
        std::string type = fields.is_object() ? fields.value("type", "") : "";
        if (type == "round") take_round_event(event.data);
        if (type == "vote") take_vote(event, fields);
        newest_id_ = std::max(newest_id_, event.id);
    }
}

// A re-timed round keeps its votes; any other round event starts the list again.
void StreamOpenings::take_round_event(const std::string& data) {
    json fields = json::parse(data);
    auto round = round_of(fields["round"]);
    if (!round || !round_ || round->id != round_->id) votes_.clear();
    round_ = std::move(round);
    score_ = score_of(fields["score"]);
}

void StreamOpenings::take_vote(const StoredEvent& event, const json& fields) {
    Vote vote{event, fields.value("voxa", ""), fields.value("votes", 0LL)};
    subtract_votes(score_, vote.voxa, -vote.votes);  // adds them
    votes_.push_back(std::move(vote));
    if (votes_.size() > replay_window_) votes_.pop_front();
}

RoundView StreamOpenings::view_now() const {
    RoundView view;
    view.score = score_;
    if (!round_) return view;
    view.round = round_;
    view.remaining_ms = round_remaining(*round_, clock_());
    return view;
}

// The votes after the client's last id go out again, and out of the round event's score.
StreamStart StreamOpenings::opening(std::optional<long long> last_event_id) {
    std::lock_guard lock(mutex_);
    RoundView view = view_now();
    StreamStart start{StoredEvent{newest_id_, {}}, {}};
    if (last_event_id && view.live()) {
        for (const Vote& vote : votes_) {
            if (vote.event.id <= *last_event_id) continue;
            start.replay.push_back(vote.event);
            subtract_votes(view.score, vote.voxa, vote.votes);
        }
    }
    start.round_event.data = round_event_json(view);
    return start;
}

// Two reads: the newest id, then every vote of the round after the replay window before it.
StreamStart stored_opening(Store& store, long long now, size_t replay_window) {
    long long newest = store.stream_start(std::nullopt, now).round_event.id;
    return store.stream_start(std::max(0LL, newest - static_cast<long long>(replay_window)), now);
}

}  // namespace voxa_plena::server
