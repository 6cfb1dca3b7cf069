/*
 * Turns stored events into shared frame batches and fans them out to groups of streams. send
 * queues each batch on every group and starts a pass only when none is running. pass drains the
 * queue as one joined batch per round and delivers it to each live sink. publish also moves the
 * counters that published() and wait_for_event read. The waiting queue and the passing flag are
 * guarded by waiting_mutex, and the sink list by sinks_mutex, which is held for a whole round of
 * deliveries.
 */
#include "hub.hpp"

#include <algorithm>
#include <utility>

#include "events.hpp"

namespace voxa_plena::server {

// Frames up to and including the last one the stream already holds are skipped; heartbeats
// before it go with them.
std::string_view FrameBatch::after(long long seen_id) const {
    // start ends up at the end of the last frame with a nonzero id no later than seen_id. For
    // example, with ids 5 (end 40), heartbeat 0 (end 55) and 7 (end 90), seen_id 5 gives 40 and
    // keeps the heartbeat and 7, while seen_id 7 gives 90, an empty view.
    size_t start = 0;
    for (const Mark& frame : frames) {
        if (frame.id != 0 && frame.id <= seen_id) start = frame.end;
    }
    return std::string_view(text).substr(start);
}

BatchPtr batch_of(const std::vector<StoredEvent>& events) {
    auto batch = std::make_shared<FrameBatch>();
    for (const StoredEvent& event : events) {
        batch->text += sse_frame(event);
        // Each mark records the text length right after its frame, which is that frame's end
        // offset.
        batch->frames.push_back(FrameBatch::Mark{event.id, batch->text.size()});
    }
    return batch;
}

BatchPtr heartbeat_batch() {
    static const std::string comment = ": heartbeat\n\n";
    // Id 0 means after() never skips on this frame alone, only together with a later event frame.
    return std::make_shared<const FrameBatch>(FrameBatch{comment, {{0, comment.size()}}});
}

BatchPtr joined(const std::vector<BatchPtr>& batches) {
    // A single batch is shared as it is, without copying its text.
    if (batches.size() == 1) return batches.front();
    auto all = std::make_shared<FrameBatch>();
    for (const BatchPtr& batch : batches) {
        size_t base = all->text.size();
        all->text += batch->text;
        // Offsets are shifted by the length already joined. If the first batch is 30 bytes, a mark
        // ending at 20 in the second becomes 50.
        for (const FrameBatch::Mark& frame : batch->frames) all->frames.push_back({frame.id, base + frame.end});
    }
    return all;
}

// Starts with one group and no runner, so passes run on the publishing thread until run_groups_on
// is given runners.
Hub::Hub() { run_groups_on({}); }

void Hub::run_groups_on(std::vector<Runner> runners) {
    if (runners.empty()) runners.emplace_back();
    // Rebuilding drops every group and the sinks subscribed to them, so runners must be set before
    // streams subscribe.
    groups_.clear();
    for (Runner& runner : runners) {
        groups_.push_back(std::make_unique<Group>());
        groups_.back()->runner = std::move(runner);
    }
}

void Hub::subscribe(std::weak_ptr<StreamSink> sink, size_t group) {
    // at() throws std::out_of_range for a group index past the last group.
    Group& owner = *groups_.at(group);
    std::lock_guard lock(owner.sinks_mutex);
    owner.sinks.push_back(std::move(sink));
}

void Hub::on_group(Group& group, std::function<void()> job) {
    if (group.runner) return group.runner(std::move(job));
    job();
}

// Starts a pass unless one is under way; that one takes the batch with it when it ends.
void Hub::send(const BatchPtr& batch) {
    for (auto& group : groups_) {
        {
            std::lock_guard lock(group->waiting_mutex);
            group->waiting.push_back(batch);
            // exchange returns the previous flag. If a pass is already under way, the batch just
            // waits for it, so each group runs at most one pass at a time.
            if (std::exchange(group->passing, true)) continue;
        }
        // The Group is captured by reference. Its address stays stable because unique_ptr owns it,
        // as long as groups_ is not rebuilt.
        on_group(*group, [&target = *group] { pass(target); });
    }
}

// Everything waiting as one batch; null, and the pass over, when nothing waits.
BatchPtr Hub::take_waiting(Group& group) {
    std::lock_guard lock(group.waiting_mutex);
    if (group.waiting.empty()) {
        // The flag is cleared under the same lock that sees the queue empty. A send that queues
        // afterwards therefore sees passing false and starts a new pass, and no batch is left
        // waiting.
        group.passing = false;
        return nullptr;
    }
    BatchPtr batch = joined(group.waiting);
    group.waiting.clear();
    return batch;
}

// Walks the group's streams with each batch, forgetting the closed ones, until nothing waits.
void Hub::pass(Group& group) {
    while (BatchPtr batch = take_waiting(group)) {
        std::lock_guard lock(group.sinks_mutex);
        // Sinks whose weak pointer has expired are removed in the same walk that delivers to the
        // live ones.
        std::erase_if(group.sinks, [&](const std::weak_ptr<StreamSink>& weak) {
            auto sink = weak.lock();
            if (sink) sink->deliver(batch);
            return !sink;
        });
    }
}

void Hub::publish(const Change& change) {
    // An empty change reaches no one: the follower is not called and neither counter moves.
    if (change.events.empty()) return;
    // The follower runs before any stream is sent the batch.
    if (follower_) follower_(change);
    send(batch_of(change.events));
    published_.fetch_add(1, std::memory_order_release);
    {
        std::lock_guard lock(heard_mutex_);
        // max keeps newest_event_ from moving back if a change's last id is lower than one already
        // heard.
        newest_event_ = std::max(newest_event_, change.events.back().id);
    }
    heard_.notify_all();
}

bool Hub::wait_for_event(long long event_id, std::chrono::milliseconds limit) const {
    std::unique_lock lock(heard_mutex_);
    // The predicate is checked first and after each wake-up, so an event already heard returns
    // true at once.
    return heard_.wait_for(lock, limit, [&] { return newest_event_ >= event_id; });
}

void Hub::heartbeat() { send(heartbeat_batch()); }

void Hub::close_all() {
    for (auto& group : groups_) {
        // Stops run on each group's own thread, like deliveries, under the same sinks lock.
        on_group(*group, [&target = *group] {
            std::lock_guard lock(target.sinks_mutex);
            for (const auto& weak : target.sinks) {
                if (auto sink = weak.lock()) sink->stop();
            }
        });
    }
}

size_t Hub::size() {
    size_t count = 0;
    for (auto& group : groups_) {
        std::lock_guard lock(group->sinks_mutex);
        // The count includes expired sinks that no pass has removed yet.
        count += group->sinks.size();
    }
    return count;
}

Change Publisher::events_of(const std::vector<ConfirmOutcome>& outcomes) {
    Change all;
    for (const ConfirmOutcome& outcome : outcomes) {
        all.events.insert(all.events.end(), outcome.change.events.begin(), outcome.change.events.end());
    }
    return all;
}

}  // namespace voxa_plena::server
