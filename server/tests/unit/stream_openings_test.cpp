/*
 * Drives StreamOpenings in a fixed order: reset with a starting round event and its replay, then
 * follow for each later batch of stored events, then opening for a client that brings its last
 * seen event id or none. open_after reduces each opening to the round event's id, its score and
 * the ids replayed after it, so the tests compare plain values. The helpers pin the clock at kNow
 * and start every round 1000 ms earlier.
 */
#include <gtest/gtest.h>

#include "events.hpp"
#include "stream_openings.hpp"

namespace voxa_plena::server {
namespace {

using nlohmann::json;

constexpr long long kNow = 100000;

// The record's start and the view's remaining time agree: at kNow, a 420,000 ms round started at
// kNow - 1000 has 419,000 ms left.
StoredEvent round_event(long long id, const char* round_id, long long duration_ms, Score score) {
    RoundRecord round{round_id, kNow - 1000, duration_ms, "22", "13", false, "open", score, 0};
    return StoredEvent{id, round_event_json(RoundView{round, duration_ms - 1000, score})};
}

StoredEvent vote(long long id, const char* voxa, long long votes) {
    return StoredEvent{id, vote_event_json("p_" + std::to_string(id), voxa, votes, "Fulano")};
}

struct Opened {
    long long id;
    json score;
    std::vector<long long> replayed;
};

Opened open_after(StreamOpenings& openings, std::optional<long long> last_event_id) {
    StreamStart start = openings.opening(last_event_id);
    Opened opened{start.round_event.id, json::parse(start.round_event.data)["score"], {}};
    for (const StoredEvent& event : start.replay) opened.replayed.push_back(event.id);
    return opened;
}

// Votes 11 and 12 count in r_1, a re-time keeps them, and a client back after 11 gets 12 again
// with a score that leaves it out; a fresh client gets the whole score and no replay.
TEST(StreamOpeningsTest, FollowsTheRoundItsVotesAndReplaysWhatAReturningClientMissed) {
    StreamOpenings openings([] { return kNow; }, 1000);
    openings.reset(StreamStart{round_event(10, "r_1", 420000, Score{1, 0, 0}), {}});
    openings.follow(Change{{vote(11, "left", 5), vote(12, "nulo", 7)}});
    openings.follow(Change{{round_event(13, "r_1", 600000, Score{6, 0, 7})}});
    // Left 6 is r_1's 1 plus vote 11's 5, and vote 12's nulo 7 is kept out of the score because
    // this client gets vote 12 as a replay.
    Opened back = open_after(openings, 11);
    EXPECT_EQ(back.id, 13);
    EXPECT_EQ(back.score, json({{"left", 6}, {"right", 0}, {"nulo", 0}}));
    EXPECT_EQ(back.replayed, std::vector<long long>{12});
    Opened fresh = open_after(openings, std::nullopt);
    EXPECT_EQ(fresh.score, json({{"left", 6}, {"right", 0}, {"nulo", 7}}));
    EXPECT_TRUE(fresh.replayed.empty());
}

TEST(StreamOpeningsTest, ANewRoundReplaysNoneOfTheOldRoundsVotes) {
    StreamOpenings openings([] { return kNow; }, 1000);
    openings.reset(StreamStart{round_event(10, "r_1", 420000, Score{}), {vote(11, "right", 5)}});
    openings.follow(Change{{round_event(12, "r_2", 420000, Score{}), vote(13, "left", 9)}});
    // Vote 11 belongs to r_1 and event 12 starts r_2, so only vote 13 is replayed.
    Opened back = open_after(openings, 10);
    EXPECT_EQ(back.replayed, std::vector<long long>{13});
    EXPECT_EQ(back.score, json({{"left", 0}, {"right", 0}, {"nulo", 0}}));
}

// The round ran out on the server's clock before any round event said so.
TEST(StreamOpeningsTest, ARoundWhoseTimeRanOutOpensAsNoRoundWithItsScore) {
    // At kNow + 500000, the round that started at kNow - 1000 with 420,000 ms ended 81,000 ms ago.
    StreamOpenings openings([] { return kNow + 500000; }, 1000);
    openings.reset(StreamStart{round_event(10, "r_1", 420000, Score{}), {vote(11, "right", 5)}});
    json event = json::parse(openings.opening(10).round_event.data);
    EXPECT_EQ(event["round"], nullptr);
    EXPECT_EQ(event["remainingMs"], 0);
    EXPECT_EQ(event["score"], json({{"left", 0}, {"right", 5}, {"nulo", 0}}));
    // Here vote 11 shows in the score rather than being replayed.
    EXPECT_TRUE(openings.opening(10).replay.empty());
}

}  // namespace
}  // namespace voxa_plena::server
