#pragma once
// Forwards every line an agent stream prints to the pages as "live:event", one reader
// thread per stream.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::live_agent {

inline constexpr std::string_view line_event = "live:event";

// Cuts a byte stream into lines: without the line feed, a carriage return before it
// also removed; the last line may lack its line feed.
class LineSplitter {
public:
    using Sink = std::function<void(std::string&)>;
    explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    // End of stream: hands over an unfinished last line.
    void finish();

private:
    void complete();

    Sink sink_;
    std::string line_;
};

// How many reader threads are still forwarding, for those who wait until all are done.
class ReaderCount {
public:
    void add();
    void remove();
    // False when some reader still runs after `limit`.
    bool wait_until_none(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

// Starts a thread that forwards the stream's lines until it ends, counted in `readers`.
// Throws std::system_error when no thread can be started.
void start_reader(AppHandle& app, std::shared_ptr<ReaderCount> readers, UniqueFd stream);

}  // namespace voxa_plena::live_agent
