#pragma once
// What a new event stream is sent first, kept in memory from the events as they are published:
// the round event as of now and, for a client back with Last-Event-ID, the round's votes it
// missed. Opening a stream then never waits on the database, however many open at once.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "store.hpp"

namespace voxa_plena::server {

class StreamOpenings {
public:
    StreamOpenings(std::function<long long()> clock, size_t replay_window);

    // Starts over from the store: `start` as the store answers a client that saw nothing of the round.
    void reset(const StreamStart& start);
    // Every published change, in id order, before any stream can be sent it.
    void follow(const Change& change);
    StreamStart opening(std::optional<long long> last_event_id);

private:
    struct Vote {
        StoredEvent event;
        std::string voxa;
        long long votes = 0;
    };

    void take_round_event(const std::string& data);
    void take_vote(const StoredEvent& event, const nlohmann::json& fields);
    RoundView view_now() const;

    std::function<long long()> clock_;
    size_t replay_window_;
    std::mutex mutex_;
    long long newest_id_ = 0;
    std::optional<RoundRecord> round_;  // the round on air at the last round event
    Score score_;                       // with every vote kept below
    std::deque<Vote> votes_;            // the round's latest votes, oldest first
};

// The opening state as the store holds it now, with the current round's latest votes.
StreamStart stored_opening(Store& store, long long now, size_t replay_window);

}  // namespace voxa_plena::server
