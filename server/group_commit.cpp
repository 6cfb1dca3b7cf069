/*
 * One background thread takes queued webhook events in batches of at most max_batch. It confirms
 * each batch in one store call run through publisher_.apply, then hands each sender its outcome.
 * submit queues an event and wakes the thread. stop marks the queue stopping and joins the thread,
 * which drains what is queued first. A submission after stop gets an empty result at once.
 */
#include "group_commit.hpp"

#include <cstdio>

namespace voxa_plena::server {

GroupCommit::GroupCommit(Store& store, Publisher& publisher, std::function<long long()> clock, size_t max_batch)
    : store_(store), publisher_(publisher), clock_(std::move(clock)), max_batch_(max_batch) {
    // thread_ is declared last, so every other member is ready before run starts.
    thread_ = std::thread([this] { run(); });
}

GroupCommit::~GroupCommit() { stop(); }

void GroupCommit::submit(gateway::WebhookEvent event, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(Pending{std::move(event), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    // When stopping, the callback runs on the submitter's own thread, not the committing one.
    done(std::nullopt);
}

void GroupCommit::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

// Waits for work; empty only once stopping with nothing left.
std::vector<GroupCommit::Pending> GroupCommit::take() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // For example, with 700 queued and a limit of 512, this take moves 512 and leaves 188 for the
    // next one.
    size_t count = std::min(queue_.size(), max_batch_);
    std::vector<Pending> batch(std::make_move_iterator(queue_.begin()),
                               std::make_move_iterator(queue_.begin() + static_cast<long>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(count));
    return batch;
}

void GroupCommit::run() {
    // The loop ends only on an empty batch, which take returns only when stopping with the queue
    // drained.
    for (auto batch = take(); !batch.empty(); batch = take()) commit(batch);
}

void GroupCommit::commit(std::vector<Pending>& batch) {
    std::vector<gateway::WebhookEvent> events;
    events.reserve(batch.size());
    for (const Pending& pending : batch) events.push_back(pending.event);
    std::vector<ConfirmOutcome> outcomes;
    try {
        outcomes = publisher_.apply([&] { return store_.confirm_payments(events, clock_()); });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "voxa-server: %s\n", failure.what());
        // The whole batch shares one transaction, so every sender in it hears of the failure.
        for (Pending& pending : batch) pending.done(std::nullopt);
        return;
    }
    // outcomes[i] goes to the sender of events[i], matched by position.
    for (size_t i = 0; i < batch.size(); ++i) batch[i].done(std::move(outcomes[i]));
}

}  // namespace voxa_plena::server
