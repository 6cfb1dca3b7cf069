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
#include <vector>

#include "app_handle.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::live_agent {

inline constexpr std::string_view line_event = "live:event";

// Far above the largest line an agent prints (the room's gift catalogue), yet a bound on
// what one runaway line can cost the host.
inline constexpr size_t max_line_bytes = size_t{1024} * 1024;

// Stands in for a line longer than max_line_bytes: an error event of the agent protocol.
extern const std::string overlong_line_event;

// Cuts a byte stream into lines: without the line feed, a carriage return before it
// also removed; the last line may lack its line feed. A line that outgrows `max_line` is
// dropped up to its line feed and overlong_line_event is handed over in its place.
class LineSplitter {
public:
    using Sink = std::function<void(std::string&)>;
    explicit LineSplitter(Sink sink, size_t max_line = max_line_bytes) : sink_(std::move(sink)), max_line_(max_line) {}

    void feed(std::string_view bytes);
    // End of stream: hands over an unfinished last line.
    void finish();

private:
    void append(std::string_view part);
    void complete();

    Sink sink_;
    size_t max_line_;
    std::string line_;
    bool overlong_ = false;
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

// Counts one reader in each of its counts for as long as it lives.
class CountedReader {
public:
    explicit CountedReader(std::vector<std::shared_ptr<ReaderCount>> counts) : counts_(std::move(counts)) {
        for (auto& count : counts_) count->add();
    }
    ~CountedReader() {
        for (auto& count : counts_) count->remove();
    }
    CountedReader(const CountedReader&) = delete;
    CountedReader& operator=(const CountedReader&) = delete;
    CountedReader(CountedReader&&) = delete;
    CountedReader& operator=(CountedReader&&) = delete;

private:
    std::vector<std::shared_ptr<ReaderCount>> counts_;
};

// Tells the readers of one agent that it has ended: each forwards what its stream already
// holds and stops, even while something the agent started keeps the stream open.
class StopSignal {
public:
    // Throws std::system_error when no eventfd can be made.
    StopSignal();
    void raise() const;
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// Starts a thread that forwards the stream's lines until it ends or `stop` is raised, counted
// in every one of `counts`. Throws std::system_error when no thread can be started.
void start_reader(AppHandle& app, std::vector<std::shared_ptr<ReaderCount>> counts, UniqueFd stream,
                  std::shared_ptr<const StopSignal> stop);

}  // namespace voxa_plena::live_agent
