#include "line_forwarder.hpp"

#include <unistd.h>
#include <cerrno>
#include <thread>

#include "text.hpp"

namespace voxa_plena::live_agent {
namespace {

constexpr size_t read_buffer_size = 8192;

void emit_line(AppHandle& app, const std::string& line) {
    // A line that is not UTF-8 still reaches the pages, its bad bytes replaced, so one
    // garbled line never silences the rest of the stream.
    (void)app.emit(line_event, nlohmann::json(lossy_utf8(line)));
}

void forward_lines(AppHandle& app, const UniqueFd& stream) {
    LineSplitter lines([&app](std::string& line) { emit_line(app, line); });
    char buffer[read_buffer_size];
    for (;;) {
        ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        lines.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    lines.finish();
}

// Counts one reader for as long as it lives.
class CountedReader {
public:
    explicit CountedReader(std::shared_ptr<ReaderCount> readers) : readers_(std::move(readers)) { readers_->add(); }
    ~CountedReader() { readers_->remove(); }
    CountedReader(const CountedReader&) = delete;
    CountedReader& operator=(const CountedReader&) = delete;
    CountedReader(CountedReader&&) = delete;
    CountedReader& operator=(CountedReader&&) = delete;

private:
    std::shared_ptr<ReaderCount> readers_;
};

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

void start_reader(AppHandle& app, std::shared_ptr<ReaderCount> readers, UniqueFd stream) {
    auto counted = std::make_shared<CountedReader>(std::move(readers));
    std::thread([&app, counted, stream = std::move(stream)] { forward_lines(app, stream); }).detach();
}

}  // namespace voxa_plena::live_agent
