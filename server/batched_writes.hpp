#pragma once
// Writes from many threads sharing one commit. A durable commit waits for the disk, and checkouts
// in flight each have a write to make: the first to come commits, and every write that arrives
// meanwhile goes into the next commit together, so the disk waits once per batch, not per write.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace voxa_plena::server {

template <class Session>
class BatchedWrites {
public:
    using Write = std::function<void(Session&)>;
    // Runs `body` in one transaction and commits it; throws when that failed.
    using Commit = std::function<void(const std::function<void(Session&)>& body)>;

    explicit BatchedWrites(Commit commit) : commit_(std::move(commit)) {}

    // Returns once the write is committed; throws its own failure, never another write's.
    void write(Write write) {
        Pending mine{std::move(write), nullptr, false};
        std::unique_lock lock(mutex_);
        queued_.push_back(&mine);
        while (!mine.done) {
            if (committing_) {
                settled_.wait(lock);
                continue;
            }
            committing_ = true;
            std::vector<Pending*> batch;
            batch.swap(queued_);
            lock.unlock();
            commit_batch(batch);
            lock.lock();
            committing_ = false;
            for (Pending* each : batch) each->done = true;
            settled_.notify_all();
        }
        if (mine.failure) std::rethrow_exception(mine.failure);
    }

    // Writes queued behind the commit under way.
    size_t waiting() const {
        std::lock_guard lock(mutex_);
        return queued_.size();
    }

private:
    struct Pending {
        Write write;
        std::exception_ptr failure;
        bool done = false;
    };

    void commit_batch(const std::vector<Pending*>& batch) {
        try {
            commit_([&batch](Session& session) {
                for (Pending* each : batch) each->write(session);
            });
            return;
        } catch (...) {
            if (batch.size() == 1) {
                batch.front()->failure = std::current_exception();
                return;
            }
        }
        // The whole batch rolled back: each again on its own, so one bad write fails alone.
        for (Pending* each : batch) {
            try {
                commit_(each->write);
            } catch (...) {
                each->failure = std::current_exception();
            }
        }
    }

    Commit commit_;
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    std::vector<Pending*> queued_;
    bool committing_ = false;
};

}  // namespace voxa_plena::server
