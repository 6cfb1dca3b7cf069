#pragma once
// The JSON texts of stream events and their server-sent-event frames.
#include <optional>
#include <string>
#include <string_view>

#include "store.hpp"

namespace voxa_plena::server {

// The round as the public pages read it, or null when none is on air.
nlohmann::json public_round_json(const RoundView& view);
std::string round_event_json(const RoundView& view);
std::string vote_event_json(const std::string& payment_id, const std::string& voxa, long long votes,
                            const std::string& voter_name);
nlohmann::json score_json(const Score& score);

// "id: <n>\ndata: <json>\n\n"
std::string sse_frame(const StoredEvent& event);

// The frames a new stream starts with: the round event, then the votes it missed, ids rising.
std::string opening_frames(const StreamStart& start);

// The public form of a voter's name: first word, at most three characters, then "**".
std::string censor_voter_name(std::string_view name);

}  // namespace voxa_plena::server
