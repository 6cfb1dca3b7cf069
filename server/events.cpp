#include "events.hpp"

#include <algorithm>

#include "text_checks.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

// The first `count` code points of valid UTF-8.
std::string first_chars(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t n = 0; n < count && at < text.size(); ++n) {
        do ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return std::string(text.substr(0, at));
}

std::string first_word(std::string_view name) {
    std::string trimmed = trim_blanks(name);
    return trimmed.substr(0, trimmed.find_first_of(" \t\r\n"));
}

}  // namespace

json score_json(const Score& score) { return {{"left", score.left}, {"right", score.right}, {"nulo", score.nulo}}; }

json public_round_json(const RoundView& view) {
    if (!view.live()) return nullptr;
    const RoundRecord& round = *view.round;
    return {{"id", round.id},
            {"startedAt", round.started_at},
            {"durationMs", round.duration_ms},
            {"leftLabel", round.left_label},
            {"rightLabel", round.right_label},
            {"loop", round.loop}};
}

std::string round_event_json(const RoundView& view) {
    json event{{"type", "round"},
               {"round", public_round_json(view)},
               {"remainingMs", view.live() ? view.remaining_ms : 0},
               {"score", score_json(view.score)}};
    return event.dump();
}

// The name is sent censored: the stage shows only that form, so the full name never leaves.
std::string vote_event_json(const std::string& payment_id, const std::string& voxa, long long votes,
                            const std::string& voter_name) {
    json event{{"type", "vote"},
               {"paymentId", payment_id},
               {"voxa", voxa},
               {"votes", votes},
               {"viewer", censor_voter_name(voter_name)}};
    return event.dump();
}

std::string sse_frame(const StoredEvent& event) {
    return "id: " + std::to_string(event.id) + "\ndata: " + event.data + "\n\n";
}

// The round event's score holds every vote up to the first one replayed, so it goes out under the
// id just before that vote: a client that drops right after it resumes there and is sent the
// missed votes again, instead of resuming past them with the newest id.
std::string opening_frames(const StreamStart& start) {
    StoredEvent round = start.round_event;
    if (!start.replay.empty()) round.id = std::min(round.id, start.replay.front().id - 1);
    std::string text = sse_frame(round);
    for (const StoredEvent& event : start.replay) text += sse_frame(event);
    return text;
}

std::string censor_voter_name(std::string_view name) {
    std::string word = first_word(name);
    if (!word.empty() && word[0] == '@') word.erase(0, 1);
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word.size() >= 2 && word.ends_with("**")) return word;
    return word.empty() ? "***" : first_chars(word, 3) + "**";
}

}  // namespace voxa_plena::server
