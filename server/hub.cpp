#include "hub.hpp"

#include <algorithm>

#include "events.hpp"

namespace voxa_plena::server {

// Frames up to and including the last one the stream already holds are skipped; heartbeats
// before it go with them.
std::string_view FrameBatch::after(long long seen_id) const {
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
        batch->frames.push_back(FrameBatch::Mark{event.id, batch->text.size()});
    }
    return batch;
}

BatchPtr heartbeat_batch() {
    static const std::string comment = ": heartbeat\n\n";
    return std::make_shared<const FrameBatch>(FrameBatch{comment, {{0, comment.size()}}});
}

void Hub::subscribe(std::weak_ptr<StreamSink> sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

// Copies the open streams under the lock and forgets the closed ones; sending happens outside it.
std::vector<std::shared_ptr<StreamSink>> Hub::live_sinks() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<StreamSink>> live;
    live.reserve(sinks_.size());
    std::erase_if(sinks_, [&](const std::weak_ptr<StreamSink>& weak) {
        auto sink = weak.lock();
        if (!sink) return true;
        live.push_back(std::move(sink));
        return false;
    });
    return live;
}

void Hub::send(const BatchPtr& batch) {
    for (const auto& sink : live_sinks()) sink->deliver(batch);
}

void Hub::publish(const Change& change) {
    if (!change.events.empty()) send(batch_of(change.events));
}

void Hub::heartbeat() { send(heartbeat_batch()); }

void Hub::close_all() {
    for (const auto& sink : live_sinks()) sink->stop();
}

size_t Hub::size() {
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

Change Publisher::events_of(const std::vector<ConfirmOutcome>& outcomes) {
    Change all;
    for (const ConfirmOutcome& outcome : outcomes) {
        all.events.insert(all.events.end(), outcome.change.events.begin(), outcome.change.events.end());
    }
    return all;
}

}  // namespace voxa_plena::server
