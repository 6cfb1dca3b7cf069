#include "hub.hpp"

#include <algorithm>

#include "events.hpp"

namespace voxa_plena::server {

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

void Hub::send(const FramePtr& frame) {
    for (const auto& sink : live_sinks()) sink->deliver(frame);
}

void Hub::publish(const Change& change) {
    for (const StoredEvent& event : change.events) {
        send(std::make_shared<const Frame>(Frame{event.id, sse_frame(event)}));
    }
}

void Hub::heartbeat() { send(std::make_shared<const Frame>(Frame{0, ": heartbeat\n\n"})); }

void Hub::close_all() {
    for (const auto& sink : live_sinks()) sink->stop();
}

size_t Hub::size() {
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

}  // namespace voxa_plena::server
