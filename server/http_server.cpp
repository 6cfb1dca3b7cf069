#include "http_server.hpp"

#include "client_address.hpp"
#include "event_stream.hpp"
#include "outage.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <thread>
#include <utility>

namespace voxa_plena::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using steady = std::chrono::steady_clock;

namespace {

// A connection belongs to one thread from accept to close, so its objects name that thread's loop
// directly: no strand, no type-erased executor.
using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Acceptor = net::basic_socket_acceptor<tcp, Executor>;
using Timer = net::basic_waitable_timer<steady, net::wait_traits<steady>, Executor>;
using ReusePort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

class HttpSession;

// One network thread's own: its loop, its listening socket on the shared port (the kernel spreads
// new connections over them), and the connections it serves.
struct Loop {
    net::io_context io{1};
    Acceptor acceptor{io.get_executor()};
    Timer sweep{io.get_executor()};
    HttpSession* sessions = nullptr;  // open connections, linked through themselves
};

}  // namespace

struct HttpServer::State {
    State(StreamOpenings& stream_openings, Hub& stream_hub, AccessLog& access_log, ServerLimits server_limits,
          int threads)
        : openings(stream_openings), hub(stream_hub), log(access_log), limits(std::move(server_limits)) {
        for (int i = 0; i < std::max(threads, 1); ++i) loops.push_back(std::make_unique<Loop>());
    }

    std::vector<std::unique_ptr<Loop>> loops;
    Router* router = nullptr;  // set by run, before the first request is read
    StreamOpenings& openings;
    Hub& hub;
    AccessLog& log;
    ServerLimits limits;
    std::vector<std::unique_ptr<Timer>> timers;
    std::atomic<bool> stopping = false;
    // Event streams run apart from requests, one thread per group, so a fan-out pass over tens of
    // thousands of streams never holds up an answer.
    std::vector<std::unique_ptr<net::io_context>> stream_ios;
    std::atomic<size_t> next_group = 0;
};

namespace {

using State = HttpServer::State;

std::string remote_of(const Socket& socket) {
    beast::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    return ec ? std::string("-") : endpoint.address().to_string();
}

std::optional<long long> last_event_id(std::string_view header) {
    long long id = 0;
    auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), id);
    if (header.empty() || ec != std::errc{} || end != header.data() + header.size() || id < 0) return std::nullopt;
    return id;
}

template <typename Number>
void append_number(std::string& out, Number value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The status line and headers, written into a buffer the connection keeps from answer to answer.
void append_head(std::string& out, const HttpAnswer& answer, bool keep_alive, size_t length) {
    out += "HTTP/1.1 ";
    append_number(out, answer.status);
    out += ' ';
    auto reason = http::obsolete_reason(static_cast<http::status>(answer.status));
    out.append(reason.data(), reason.size());
    out += "\r\nContent-Type: ";
    out += answer.content_type;
    out += "\r\n";
    for (const auto& [name, value] : answer.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "x-content-type-options: nosniff\r\n";
    if (!keep_alive) out += "Connection: close\r\n";
    out += "Content-Length: ";
    append_number(out, length);
    out += "\r\n\r\n";
}

// One HTTP/1.1 connection: reads a request under a body limit and a time limit, answers it,
// and either reads the next one, hands its socket to an event stream, or ends. It lives on the
// thread of the loop that accepted it; only a router's answer may come from another thread.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Socket socket, Loop& loop, State& state)
        : remote_(remote_of(socket)), socket_(std::move(socket)), loop_(loop), state_(state) {
        next_ = loop_.sessions;
        if (next_) next_->previous_ = this;
        loop_.sessions = this;
    }

    void run() { read(); }

    // Called by the loop's sweep: a request that has not arrived, or an answer the client has not
    // taken, within the read time limit ends the connection.
    void expire_if_due(steady::time_point now) {
        if (deadline_ <= now) {
            beast::error_code ignored;
            socket_.close(ignored);
        }
    }

    HttpSession* next() const { return next_; }

private:
    std::chrono::milliseconds time_limit() const { return std::chrono::milliseconds(state_.limits.read_timeout_ms); }

    void read() {
        parser_.emplace();
        parser_->body_limit(static_cast<std::uint64_t>(state_.limits.body_limit));
        parser_->header_limit(16 * 1024);
        deadline_ = steady::now() + time_limit();
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413, "pedido grande demais");
        if (ec == http::error::header_limit) return refuse(431, "cabeçalhos grandes demais");
        if (ec) return end();
        started_ = steady::now();
        auto& message = parser_->get();
        take_request(message);
        keep_alive_ = message.keep_alive();
        if (Router::is_event_stream(request_)) return open_stream(message["last-event-id"]);
        // A kept page goes out as it is, with nothing copied.
        if (const HttpAnswer* page = state_.router->kept_answer(request_)) return send(*page);
        deadline_ = steady::time_point::max();
        state_.router->handle(request_, [self = shared_from_this()](HttpAnswer answer) mutable {
            auto executor = self->socket_.get_executor();
            net::dispatch(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
                self->answer_ = std::move(answer);
                self->send(self->answer_);
            });
        });
    }

    // Into the strings of the last request, which keep their room.
    void take_request(http::request<http::string_body>& message) {
        std::string_view target = message.target();
        size_t question = target.find('?');
        request_.method.assign(message.method_string());
        request_.path.assign(target.substr(0, question));
        request_.query.assign(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
        request_.body = std::move(message.body());
        request_.authorization.assign(message[http::field::authorization]);
        request_.webhook_token.assign(message["asaas-access-token"]);
        request_.accept_encoding.assign(message[http::field::accept_encoding]);
        request_.remote_address = client_address(remote_, message["x-forwarded-for"], state_.limits.trusted_proxies);
    }

    void open_stream(std::string_view last_id) {
        log(200, 0);
        leave();
        size_t group = state_.next_group++ % state_.stream_ios.size();
        beast::error_code ec;
        tcp::socket moved(*state_.stream_ios[group]);
        auto protocol = socket_.local_endpoint(ec).protocol();
        if (!ec) moved.assign(protocol, socket_.release(ec), ec);
        if (ec) return;
        auto opening = [&openings = state_.openings](std::optional<long long> after) {
            return openings.opening(after);
        };
        start_event_stream(std::move(moved), StreamSetup{state_.hub, group, opening, state_.limits.stream_backlog},
                           last_event_id(last_id));
    }

    void refuse(int status, const std::string& message) {
        keep_alive_ = false;
        request_ = HttpRequest{"-", "-", "", "", "", "", "", remote_};
        started_ = steady::now();
        answer_ = error_answer(status, message);
        send(answer_);
    }

    // `answer` stays as it is until written: the connection's own, or a page the router keeps.
    void send(const HttpAnswer& answer) {
        sending_ = &answer;
        keep_going_ = keep_alive_ && !state_.stopping;
        static const std::string kNoBody;
        const std::string& body = answer.body ? *answer.body : kNoBody;
        head_.clear();
        append_head(head_, answer, keep_going_, body.size());
        bool head_only = request_.method == "HEAD";
        std::array<net::const_buffer, 2> buffers{net::buffer(head_),
                                                 head_only ? net::const_buffer() : net::buffer(body)};
        deadline_ = steady::now() + time_limit();
        net::async_write(socket_, buffers, [self = shared_from_this()](beast::error_code ec, size_t bytes) {
            self->on_write(ec, bytes);
        });
    }

    void on_write(beast::error_code ec, size_t bytes) {
        log(sending_->status, bytes);
        sending_ = nullptr;
        answer_.body.reset();
        if (!ec && keep_going_) return read();
        end();
    }

    void log(int status, size_t bytes) {
        state_.log.write(AccessEntry{request_.remote_address, request_.method, request_.path, status, bytes,
                                     steady::now() - started_});
    }

    void end() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
        leave();
    }

    // Off the loop's list, on the loop's thread: the last reference may go on another thread.
    void leave() {
        if (!listed_) return;
        listed_ = false;
        if (previous_) previous_->next_ = next_;
        if (next_) next_->previous_ = previous_;
        if (loop_.sessions == this) loop_.sessions = next_;
        previous_ = next_ = nullptr;
        deadline_ = steady::time_point::max();
    }

    std::string remote_;  // read once: every request of the connection logs it
    Socket socket_;
    Loop& loop_;
    State& state_;
    HttpSession* previous_ = nullptr;
    HttpSession* next_ = nullptr;
    bool listed_ = true;
    steady::time_point deadline_ = steady::time_point::max();
    beast::flat_buffer buffer_{8192};
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    HttpAnswer answer_;
    const HttpAnswer* sending_ = nullptr;
    std::string head_;
    bool keep_alive_ = false;
    bool keep_going_ = false;
    steady::time_point started_;
};

void accept_next(Loop& loop, State& state) {
    loop.acceptor.async_accept([&loop, &state](beast::error_code ec, Socket socket) {
        if (!loop.acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<HttpSession>(std::move(socket), loop, state)->run();
            return accept_next(loop, state);
        }
        // Out of descriptors, most often: wait a moment instead of spinning.
        auto timer = std::make_shared<Timer>(loop.io.get_executor(), std::chrono::milliseconds(50));
        timer->async_wait([&loop, &state, timer](beast::error_code) { accept_next(loop, state); });
    });
}

// Time limits are checked in one pass over the thread's connections rather than by a timer per
// read and write; the pass also sends out the thread's access log lines.
void sweep_every(Loop& loop, State& state, std::chrono::milliseconds period) {
    loop.sweep.expires_after(period);
    loop.sweep.async_wait([&loop, &state, period](beast::error_code ec) {
        if (ec) return;
        auto now = steady::now();
        for (HttpSession* session = loop.sessions; session; session = session->next()) session->expire_if_due(now);
        state.log.flush_thread();
        sweep_every(loop, state, period);
    });
}

void repeat(Timer& timer, long long period_ms, std::function<void()> job) {
    timer.expires_after(std::chrono::milliseconds(period_ms));
    timer.async_wait([&timer, period_ms, job = std::move(job)](beast::error_code ec) {
        if (ec) return;
        try {
            job();
        } catch (const std::exception& failure) {
            log_unanswered(failure);
        }
        repeat(timer, period_ms, job);
    });
}

beast::error_code open_listener(Acceptor& acceptor, const tcp::endpoint& endpoint) {
    beast::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.set_option(ReusePort(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    return ec;
}

// With every socket sharing the port, another server already on it would get half the
// connections instead of a refusal: a plain bind first finds it.
beast::error_code port_taken(net::io_context& io, const tcp::endpoint& endpoint) {
    beast::error_code ec;
    tcp::acceptor probe(io);
    probe.open(endpoint.protocol(), ec);
    if (!ec) probe.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) probe.bind(endpoint, ec);
    return ec;
}

}  // namespace

HttpServer::HttpServer(StreamOpenings& openings, Hub& hub, AccessLog& log, ServerLimits limits, int threads)
    : state_(std::make_unique<State>(openings, hub, log, std::move(limits), threads)) {}

HttpServer::~HttpServer() { state_->hub.run_groups_on({}); }

Result<int> HttpServer::listen(const std::string& address, int port) {
    beast::error_code ec;
    auto ip = net::ip::make_address(address, ec);
    if (ec) return fail("endereço inválido para ouvir: " + address);
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    if (port != 0) ec = port_taken(state_->loops.front()->io, endpoint);
    // The first socket picks the port when asked for any; the others join it there.
    for (auto& loop : state_->loops) {
        if (!ec) ec = open_listener(loop->acceptor, endpoint);
        if (!ec) endpoint.port(loop->acceptor.local_endpoint().port());
    }
    if (ec) return fail("não foi possível ouvir em " + address + ":" + std::to_string(port) + ": " + ec.message());
    for (auto& loop : state_->loops) accept_next(*loop, *state_);
    return static_cast<int>(endpoint.port());
}

void HttpServer::every(long long period_ms, std::function<void()> job) {
    state_->timers.push_back(std::make_unique<Timer>(state_->loops.front()->io.get_executor()));
    repeat(*state_->timers.back(), period_ms, std::move(job));
}

// On a stop signal: no new connections or timer work, streams closed, and a short grace for
// answers already on their way before the loops end.
void HttpServer::run(Router& router) {
    state_->router = &router;
    auto& loops = state_->loops;
    std::vector<Runner> runners;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keep;
    for (size_t i = 0; i < loops.size(); ++i) {
        auto& io = *state_->stream_ios.emplace_back(std::make_unique<net::io_context>(1));
        keep.push_back(net::make_work_guard(io));
        runners.emplace_back([&io](std::function<void()> job) { net::post(io, std::move(job)); });
    }
    state_->hub.run_groups_on(std::move(runners));
    std::vector<std::thread> streams;
    for (auto& io : state_->stream_ios) streams.emplace_back([&io] { io->run(); });
    auto period = std::chrono::milliseconds(std::clamp(state_->limits.read_timeout_ms / 4, 25LL, 1000LL));
    for (auto& loop : loops) sweep_every(*loop, *state_, period);
    auto& first = loops.front()->io;
    net::signal_set signals(first, SIGTERM, SIGINT);
    Timer grace(first.get_executor());
    signals.async_wait([this, &grace](beast::error_code, int) {
        state_->stopping = true;
        for (auto& loop : state_->loops) {
            net::post(loop->io, [&acceptor = loop->acceptor] {
                beast::error_code ignored;
                acceptor.close(ignored);
            });
        }
        for (auto& timer : state_->timers) timer->cancel();
        state_->hub.close_all();
        grace.expires_after(std::chrono::milliseconds(300));
        grace.async_wait([this](beast::error_code) {
            for (auto& loop : state_->loops) loop->io.stop();
        });
    });
    auto serve = [this](Loop& loop) {
        loop.io.run();
        state_->log.flush_thread();
    };
    std::vector<std::thread> others;
    for (size_t i = 1; i < loops.size(); ++i) others.emplace_back(serve, std::ref(*loops[i]));
    serve(*loops.front());
    for (auto& thread : others) thread.join();
    for (auto& io : state_->stream_ios) io->stop();
    for (auto& thread : streams) thread.join();
}

}  // namespace voxa_plena::server
