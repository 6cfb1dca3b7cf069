/*
 * Runs delayed tasks on one worker thread. `after` pushes each task, with its due time and a
 * sequence number, onto a min-heap and wakes the worker. `loop` sleeps until the earliest task is
 * due, then runs it with the lock released.
 */
#include "scheduler.hpp"

namespace voxa_plena::sim {

Scheduler::Scheduler() : worker_([this] { loop(); }) {}

Scheduler::~Scheduler() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so `loop` cannot miss it between checking `stopping_` and starting to
        // wait.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void Scheduler::after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push(Task{std::chrono::steady_clock::now() + delay, next_order_++, std::move(task)});
    }
    wake_.notify_all();
}

void Scheduler::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            // Every wake goes back to the loop's checks, which also covers spurious wakeups and a
            // newly added earlier task.
            wake_.wait(lock);
            continue;
        }
        if (tasks_.top().due > std::chrono::steady_clock::now()) {
            wake_.wait_until(lock, tasks_.top().due);
            continue;
        }
        auto run = tasks_.top().run;
        tasks_.pop();
        // Unlocked while the task runs, so a task can call `after` without deadlocking and new
        // tasks can be queued meanwhile.
        lock.unlock();
        run();
        lock.lock();
    }
}

}  // namespace voxa_plena::sim
