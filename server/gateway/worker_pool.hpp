#pragma once
// Threads for blocking gateway calls. Each call holds its thread for the gateway's whole answer
// time, so as many calls run at once as there are threads: they start as work arrives, up to a
// cap, and leave after idling, so a quiet server keeps none and a burst of checkouts is not
// queued behind a handful of slow answers.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace voxa_plena::gateway {

class WorkerPool {
public:
    explicit WorkerPool(size_t max_threads, std::chrono::milliseconds idle_exit = std::chrono::seconds(30));
    ~WorkerPool();  // joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // A job must not throw: the caller wraps it.
    void post(std::function<void()> job);
    // Runs every job queued, those the jobs post included, then waits for the threads to end.
    void join();
    size_t threads() const;

private:
    void work();
    void reap();

    const size_t max_threads_;
    const std::chrono::milliseconds idle_exit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::unordered_map<std::thread::id, std::thread> running_;
    std::vector<std::thread> retired_;  // left their loop; joined by the next post or join
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace voxa_plena::gateway
