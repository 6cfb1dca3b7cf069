#pragma once
// Runs tasks at their time on one thread of its own, so slow work never holds up the HTTP loop.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace voxa_plena::sim {

class Scheduler {
public:
    Scheduler();
    ~Scheduler();  // pending tasks are dropped; a running one finishes first
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Tasks due at the same time run in the order they were given.
    void after(std::chrono::milliseconds delay, std::function<void()> task);

private:
    struct Task {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::function<void()> run;
        bool operator>(const Task& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Task, std::vector<Task>, std::greater<>> tasks_;
    std::uint64_t next_order_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // last: starts after the members it uses
};

}  // namespace voxa_plena::sim
