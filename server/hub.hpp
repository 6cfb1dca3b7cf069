#pragma once
// Fan-out of stream events: each event's text is built once and shared by every stream.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.hpp"

namespace voxa_plena::server {

struct Frame {
    long long id = 0;  // 0 for a heartbeat comment
    std::string text;
};
using FramePtr = std::shared_ptr<const Frame>;

// One open stream. Both calls may come from any thread and must not block.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void deliver(const FramePtr& frame) = 0;
    virtual void stop() = 0;
};

class Hub {
public:
    void subscribe(std::weak_ptr<StreamSink> sink);
    void publish(const Change& change);
    void heartbeat();
    void close_all();
    size_t size();

private:
    std::vector<std::shared_ptr<StreamSink>> live_sinks();
    void send(const FramePtr& frame);

    std::mutex mutex_;
    std::vector<std::weak_ptr<StreamSink>> sinks_;
};

}  // namespace voxa_plena::server

namespace voxa_plena::server {

// Applies changes one at a time and publishes their events in the order they were stored.
class Publisher {
public:
    explicit Publisher(Hub& hub) : hub_(hub) {}

    template <class Verb>
    auto apply(Verb verb) {
        std::lock_guard lock(mutex_);
        auto result = verb();
        hub_.publish(events_of(result));
        return result;
    }

private:
    static const Change& events_of(const Change& change) { return change; }
    static const Change& events_of(const ConfirmOutcome& outcome) { return outcome.change; }
    static Change events_of(const Result<Change>& result) { return result ? result.value() : Change{}; }

    Hub& hub_;
    std::mutex mutex_;
};

}  // namespace voxa_plena::server
