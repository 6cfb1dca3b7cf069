#pragma once
// Cross-instance delivery: each instance LISTENs on the event channel and, woken by any
// notification, reads the events after the last one it published, in id order, into its hub.
// A notification lost while the connection was down costs nothing: after reconnecting the
// feed reads by id from where it stopped.
#include <atomic>
#include <functional>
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

// The instance that runs time-driven work: whichever holds the leader advisory lock. Its
// session holds the lock, so a dead leader's lock goes with its connection and another
// instance takes it at its next try.
class Leadership {
public:
    Leadership(std::string connection, LogLine log);
    Leadership(const Leadership&) = delete;
    Leadership& operator=(const Leadership&) = delete;
    ~Leadership();

    bool held() const { return held_; }

private:
    void run();
    void hold();

    std::string connection_;
    LogLine log_;
    std::atomic<bool> held_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace voxa_plena::server
