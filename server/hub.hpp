#pragma once
// Fan-out of stream events: each change's frames are joined into one text, built once and shared
// by every stream, so a stream wakes up and writes once per change however many events it carries.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace voxa_plena::server {

struct FrameBatch {
    struct Mark {
        long long id = 0;  // 0 for a heartbeat comment
        size_t end = 0;    // where the frame's text ends in `text`
    };
    std::string text;
    std::vector<Mark> frames;

    // The frames a stream that already holds the events up to `seen_id` still needs.
    std::string_view after(long long seen_id) const;
};
using BatchPtr = std::shared_ptr<const FrameBatch>;

BatchPtr batch_of(const std::vector<StoredEvent>& events);
BatchPtr heartbeat_batch();

// One open stream. Both calls may come from any thread and must not block.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void deliver(const BatchPtr& batch) = 0;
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
    void send(const BatchPtr& batch);

    std::mutex mutex_;
    std::vector<std::weak_ptr<StreamSink>> sinks_;
};

}  // namespace voxa_plena::server

namespace voxa_plena::server {

// Applies changes one at a time and publishes their events in the order they were stored.
// Each change also moves `generation`, so views read from the store know when to read again.
class Publisher {
public:
    explicit Publisher(Hub& hub) : hub_(hub) {}

    template <class Verb>
    auto apply(Verb verb) {
        std::lock_guard lock(mutex_);
        auto result = verb();
        generation_.fetch_add(1, std::memory_order_release);
        hub_.publish(events_of(result));
        return result;
    }

    unsigned long long generation() const { return generation_.load(std::memory_order_acquire); }

private:
    static const Change& events_of(const Change& change) { return change; }
    static const Change& events_of(const ConfirmOutcome& outcome) { return outcome.change; }
    static Change events_of(const Result<Change>& result) { return result ? result.value() : Change{}; }
    static Change events_of(const std::vector<ConfirmOutcome>& outcomes);

    Hub& hub_;
    std::mutex mutex_;
    std::atomic<unsigned long long> generation_ = 0;
};

}  // namespace voxa_plena::server
