#include "line_forwarder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>
#include <thread>

#include "text.hpp"

namespace voxa_plena::live_agent {
namespace {

constexpr size_t read_buffer_size = 8192;
// What a stream may still hand over once its agent ended: far more than the pipe holds, yet a
// bound against something the agent left behind that writes for ever.
constexpr size_t drain_limit = size_t{4} * 1024 * 1024;

void emit_line(AppHandle& app, const std::string& line) {
    // A line that is not UTF-8 still reaches the pages, its bad bytes replaced, so one
    // garbled line never silences the rest of the stream.
    (void)app.emit(line_event, nlohmann::json(lossy_utf8(line)));
}

// Reads what one read() gives; false at the end of the stream or on an error.
bool read_some(int fd, LineSplitter& lines) {
    char buffer[read_buffer_size];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        lines.feed(std::string_view(buffer, static_cast<size_t>(n)));
        return true;
    }
}

// The agent ended: forward what the stream already holds, without waiting for more.
void drain(int fd, LineSplitter& lines) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    size_t taken = 0;
    char buffer[read_buffer_size];
    while (taken < drain_limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        taken += static_cast<size_t>(n);
        lines.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

void forward_lines(AppHandle& app, const UniqueFd& stream, const StopSignal& stop) {
    LineSplitter lines([&app](std::string& line) { emit_line(app, line); });
    for (;;) {
        pollfd watched[2] = {{stream.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (watched[1].revents != 0) {
            drain(stream.get(), lines);
            break;
        }
        if (!read_some(stream.get(), lines)) break;
    }
    lines.finish();
}

}  // namespace

const std::string overlong_line_event =
    R"({"type":"error","code":"linha-longa","message":"o agente da live enviou uma linha com mais de )" +
    std::to_string(max_line_bytes) +
    R"( bytes; a linha foi descartada","action":"Reinicie o app e tente conectar de novo"})";

void LineSplitter::feed(std::string_view bytes) {
    for (size_t newline = bytes.find('\n'); newline != std::string_view::npos; newline = bytes.find('\n')) {
        append(bytes.substr(0, newline));
        complete();
        bytes.remove_prefix(newline + 1);
    }
    append(bytes);
}

void LineSplitter::finish() {
    if (!line_.empty() || overlong_) complete();
}

// A carriage return may still follow the cap, before the line feed.
void LineSplitter::append(std::string_view part) {
    if (overlong_) return;
    if (line_.size() + part.size() <= max_line_ + 1) {
        line_.append(part);
        return;
    }
    overlong_ = true;
    line_.clear();
    line_.shrink_to_fit();
}

void LineSplitter::complete() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (overlong_ || line_.size() > max_line_) {
        line_ = overlong_line_event;
        overlong_ = false;
    }
    sink_(line_);
    line_.clear();
}

void ReaderCount::add() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void ReaderCount::remove() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

bool ReaderCount::wait_until_none(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return running_ == 0; });
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC)) {
    if (!fd_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

// The counter stays non-zero, so every reader that polls it sees it.
void StopSignal::raise() const {
    uint64_t one = 1;
    ssize_t ignored = ::write(fd_.get(), &one, sizeof one);
    (void)ignored;
}

void start_reader(AppHandle& app, std::vector<std::shared_ptr<ReaderCount>> counts, UniqueFd stream,
                  std::shared_ptr<const StopSignal> stop) {
    auto counted = std::make_shared<CountedReader>(std::move(counts));
    std::thread([&app, counted, stream = std::move(stream), stop = std::move(stop)] {
        forward_lines(app, stream, *stop);
    }).detach();
}

}  // namespace voxa_plena::live_agent
