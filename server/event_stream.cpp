#include "event_stream.hpp"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>

#include "events.hpp"

namespace voxa_plena::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Steady = std::chrono::steady_clock;

// Drops the first `bytes` of a list of buffers.
void drop_front(std::vector<net::const_buffer>& buffers, size_t bytes) {
    size_t whole = 0;
    while (whole < buffers.size() && bytes >= buffers[whole].size()) bytes -= buffers[whole++].size();
    buffers.erase(buffers.begin(), buffers.begin() + static_cast<long>(whole));
    if (!buffers.empty()) buffers.front() += bytes;
}

// Holds only its socket, its opening text and the shared batches not yet written; a stream whose
// backlog passes its bound is closed instead of growing.
class EventStream : public StreamSink, public std::enable_shared_from_this<EventStream> {
public:
    EventStream(tcp::socket socket, StreamSetup setup) : socket_(std::move(socket)), setup_(std::move(setup)) {}

    void start(std::optional<long long> after) {
        net::post(socket_.get_executor(), [self = shared_from_this(), after] { self->open(after); });
    }

    // Both come on the group's thread, which is the socket's.
    void deliver(const BatchPtr& batch) override { push(batch); }
    void stop() override { close(); }

private:
    static constexpr const char* kHeader =
        "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-store\r\n"
        "x-accel-buffering: no\r\nconnection: close\r\n\r\n";

    struct Piece {
        BatchPtr batch;  // keeps `text` alive; null for the opening text the stream owns
        std::string_view text;
    };

    // Subscribes first, then takes the opening: an event published in between is either in the
    // opening (its id is not above start_id_, so the live copy is skipped) or arrives live.
    void open(std::optional<long long> after) {
        setup_.hub.subscribe(weak_from_this(), setup_.group);
        StreamStart start;
        try {
            start = setup_.opening(after);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "voxa-server: %s\n", failure.what());
            return close();
        }
        start_id_ = start.round_event.id;
        opening_ = kHeader + opening_frames(start);
        waiting_.push_back(Piece{nullptr, opening_});
        error_code ignored;
        socket_.non_blocking(true, ignored);
        write_next();
        watch();
    }

    // The pending read keeps the stream alive while idle and notices when the client leaves.
    void watch() {
        socket_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->watch();
        });
    }

    // A batch is always taken when nothing else waits, so one large change never drops a stream.
    void push(const BatchPtr& batch) {
        if (closed_ || start_id_ < 0) return;
        std::string_view text = batch->after(start_id_);
        if (text.empty()) return;
        if (!writing_.empty() && stalled()) return close();
        if (!waiting_.empty() && waiting_bytes_ + text.size() > setup_.backlog.max_bytes) return close();
        waiting_.push_back(Piece{batch, text});
        waiting_bytes_ += text.size();
        write_next();
    }

    // Everything waiting goes out together, first straight from this thread: a client keeping up
    // takes it in one system call, with no write operation to queue and complete.
    void write_next() {
        if (!writing_.empty() || waiting_.empty() || closed_) return;
        writing_.swap(waiting_);
        waiting_bytes_ = 0;
        progress_at_ = Steady::now();
        buffers_.clear();
        for (const Piece& piece : writing_) buffers_.push_back(net::buffer(piece.text.data(), piece.text.size()));
        error_code ec;
        size_t sent = socket_.write_some(buffers_, ec);
        if (ec && ec != net::error::would_block) return close();
        drop_front(buffers_, sent);
        if (buffers_.empty()) return written();
        write_rest();
    }

    // One write_some at a time, so every bit of progress moves the stall clock.
    void write_rest() {
        socket_.async_write_some(buffers_, [self = shared_from_this()](error_code failed, size_t sent) {
            if (failed) return self->close();
            self->progress_at_ = Steady::now();
            drop_front(self->buffers_, sent);
            if (!self->buffers_.empty()) return self->write_rest();
            self->written();
            self->write_next();
        });
    }

    bool stalled() const { return Steady::now() - progress_at_ > std::chrono::milliseconds(setup_.backlog.stall_ms); }

    void written() {
        writing_.clear();
        if (!opening_.empty()) std::string().swap(opening_);
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    StreamSetup setup_;
    std::string opening_;
    std::vector<Piece> waiting_;
    std::vector<Piece> writing_;
    std::vector<net::const_buffer> buffers_;
    size_t waiting_bytes_ = 0;
    Steady::time_point progress_at_;
    long long start_id_ = -1;
    bool closed_ = false;
    char scratch_[16]{};
};

}  // namespace

void start_event_stream(tcp::socket socket, StreamSetup setup, std::optional<long long> last_event_id) {
    std::make_shared<EventStream>(std::move(socket), std::move(setup))->start(last_event_id);
}

}  // namespace voxa_plena::server
