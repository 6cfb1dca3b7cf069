#pragma once
// Fan-out of stream events: each change's frames are joined into one text, built once and shared
// by every stream.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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

// A batch holding the frames of several, in order.
BatchPtr joined(const std::vector<BatchPtr>& batches);

// One open stream. The hub calls it on its group's thread, one call at a time; neither call may block.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void deliver(const BatchPtr& batch) = 0;
    virtual void stop() = 0;
};

// Runs a job on the single thread that owns a group of streams.
using Runner = std::function<void(std::function<void()>)>;

// Streams live in groups, one thread each. A group walks its streams once per pass; whatever is
// published during a pass waits and goes out joined in the next, so a burst of changes costs each
// stream one wake-up, and the number of passes adapts to how long a pass takes.
class Hub {
public:
    Hub();
    // One runner per group; none: every pass runs in place, on the publishing thread.
    void run_groups_on(std::vector<Runner> runners);
    size_t groups() const { return groups_.size(); }
    void subscribe(std::weak_ptr<StreamSink> sink, size_t group = 0);
    // Sees every published change, in order, before any stream is sent it.
    void follow_with(std::function<void(const Change&)> follower) { follower_ = std::move(follower); }
    void publish(const Change& change);
    void heartbeat();
    void close_all();
    size_t size();
    // How many changes were published: views read from the store know when to read again.
    unsigned long long published() const { return published_.load(std::memory_order_acquire); }
    // Waits until the event `event_id` has been published here, at most `limit`; false on time out.
    bool wait_for_event(long long event_id, std::chrono::milliseconds limit) const;

private:
    struct Group {
        Runner runner;
        std::mutex sinks_mutex;  // held by the pass while it walks the streams
        std::vector<std::weak_ptr<StreamSink>> sinks;
        std::mutex waiting_mutex;
        std::vector<BatchPtr> waiting;
        bool passing = false;
    };

    void send(const BatchPtr& batch);
    void on_group(Group& group, std::function<void()> job);
    static void pass(Group& group);
    static BatchPtr take_waiting(Group& group);

    std::vector<std::unique_ptr<Group>> groups_;
    std::function<void(const Change&)> follower_;
    std::atomic<unsigned long long> published_ = 0;
    mutable std::mutex heard_mutex_;
    mutable std::condition_variable heard_;
    long long newest_event_ = 0;
};

}  // namespace voxa_plena::server

namespace voxa_plena::server {

// Applies changes one at a time and publishes their events in the order they were stored.
// Each change also moves `generation`, so views read from the store know when to read again.
class Publisher {
public:
    // `feed`: a hub that also receives changes applied elsewhere (other instances).
    explicit Publisher(Hub& hub, const Hub* feed = nullptr) : hub_(hub), feed_(feed) {}

    template <class Verb>
    auto apply(Verb verb) {
        std::lock_guard lock(mutex_);
        auto result = verb();
        generation_.fetch_add(1, std::memory_order_release);
        hub_.publish(events_of(result));
        return result;
    }

    // As `apply`, and when other instances share the store, returns only once this instance's own
    // streams have its events: a page that changes the round and then opens a stream sees the change.
    template <class Verb>
    auto apply_heard(Verb verb) {
        auto result = apply(verb);
        if (feed_) {
            const Change& change = events_of(result);
            if (!change.events.empty()) feed_->wait_for_event(change.events.back().id, kHeardLimit);
        }
        return result;
    }

    unsigned long long generation() const {
        return generation_.load(std::memory_order_acquire) + (feed_ ? feed_->published() : 0);
    }

private:
    static const Change& events_of(const Change& change) { return change; }
    static const Change& events_of(const ConfirmOutcome& outcome) { return outcome.change; }
    static Change events_of(const Result<Change>& result) { return result ? result.value() : Change{}; }
    static Change events_of(const std::vector<ConfirmOutcome>& outcomes);

    static constexpr std::chrono::milliseconds kHeardLimit{2000};  // a stalled feed must not hold the answer

    Hub& hub_;
    const Hub* feed_;
    std::mutex mutex_;
    std::atomic<unsigned long long> generation_ = 0;
};

}  // namespace voxa_plena::server
