#include "worker_pool.hpp"

#include <utility>

namespace voxa_plena::gateway {

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_exit)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(std::function<void()> job) {
    reap();
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A new thread only when every idle one already has a job waiting for it.
    if (jobs_.size() > idle_ && running_.size() < max_threads_) {
        std::thread thread([this] { work(); });
        running_.emplace(thread.get_id(), std::move(thread));
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool woken = wake_.wait_for(lock, idle_exit_, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (stopping_ || !woken) break;
    }
    // Handing its own handle over: a thread cannot join itself.
    auto self = running_.find(std::this_thread::get_id());
    retired_.push_back(std::move(self->second));
    running_.erase(self);
    ended_.notify_all();
}

void WorkerPool::reap() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(retired_);
    }
    for (auto& thread : done) thread.join();
}

void WorkerPool::join() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        ended_.wait(lock, [this] { return running_.empty(); });
        stopping_ = false;
    }
    reap();
}

size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

}  // namespace voxa_plena::gateway
