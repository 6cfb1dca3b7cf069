#pragma once
// Cross-instance delivery: each instance LISTENs on the event channel and, woken by any
// notification, reads the events after the last one it published, in id order, into its hub.
// A notification lost while the connection was down costs nothing: after reconnecting the
// feed reads by id from where it stopped.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "hub.hpp"
#include "postgres.hpp"

namespace voxa_plena::server {

using LogLine = std::function<void(const std::string&)>;

class EventFeed {
public:
    // `after_id`: the newest event the hub's followers already hold.
    EventFeed(std::string connection, Hub& hub, LogLine log, long long after_id);
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;
    ~EventFeed();

private:
    void run();
    void follow();
    void catch_up(pqxx::connection& connection);

    std::string connection_;
    Hub& hub_;
    LogLine log_;
    long long last_id_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// The instance that runs time-driven work: whichever holds the lease row. A lease lapses
// unless renewed, on the database's clock, so a leader that froze or lost its network is
// replaced even while its session looks alive; each new holder starts a new term.
class Leadership {
public:
    Leadership(std::string connection, LogLine log);
    Leadership(const Leadership&) = delete;
    Leadership& operator=(const Leadership&) = delete;
    ~Leadership();

    // Leading, as far as this instance knows: a renewal landed less than a lease ago.
    bool held() const;
    std::shared_ptr<const postgres::LeaderTerm> term() const { return term_; }

private:
    void run();
    void hold();
    long long renew(pqxx::connection& connection);
    void release(pqxx::connection& connection);
    void lose(const std::string& why);

    std::string connection_;
    LogLine log_;
    std::shared_ptr<postgres::LeaderTerm> term_;
    std::atomic<long long> valid_until_ = 0;  // steady clock, ms
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace voxa_plena::server
