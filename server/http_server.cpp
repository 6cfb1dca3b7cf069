#include "http_server.hpp"

#include "client_address.hpp"
#include "event_stream.hpp"
#include "outage.hpp"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <thread>
#include <utility>

namespace voxa_plena::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using steady = std::chrono::steady_clock;

struct HttpServer::State {
    State(StreamOpenings& stream_openings, Hub& stream_hub, AccessLog& access_log, ServerLimits server_limits)
        : openings(stream_openings), hub(stream_hub), log(access_log), limits(std::move(server_limits)) {}

    net::io_context io;
    tcp::acceptor acceptor{io};
    Router* router = nullptr;  // set by run, before the first request is read
    StreamOpenings& openings;
    Hub& hub;
    AccessLog& log;
    ServerLimits limits;
    std::vector<std::unique_ptr<net::steady_timer>> timers;
    std::atomic<bool> stopping = false;
    // Event streams run apart from requests, one thread per group, so a fan-out pass over tens of
    // thousands of streams never holds up an answer.
    std::vector<std::unique_ptr<net::io_context>> stream_ios;
    std::atomic<size_t> next_group = 0;
};

namespace {

using State = HttpServer::State;

std::string remote_of(const tcp::socket& socket) {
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

// One HTTP/1.1 connection: reads a request under a body limit and a timeout, answers it,
// and either reads the next one, hands its socket to an event stream, or ends.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, State& state)
        : remote_(remote_of(socket)), stream_(std::move(socket)), state_(state) {}

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(static_cast<std::uint64_t>(state_.limits.body_limit));
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::milliseconds(state_.limits.read_timeout_ms));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413, "pedido grande demais");
        if (ec == http::error::header_limit) return refuse(431, "cabeçalhos grandes demais");
        if (ec) return end();
        started_ = steady::now();
        auto& message = parser_->get();
        request_ = to_request(message);
        keep_alive_ = message.keep_alive();
        if (Router::is_event_stream(request_)) return open_stream(message["last-event-id"]);
        stream_.expires_never();
        state_.router->handle(request_, [self = shared_from_this()](HttpAnswer answer) {
            net::dispatch(self->stream_.get_executor(), [self, answer = std::move(answer)] { self->send(answer); });
        });
    }

    HttpRequest to_request(const http::request<http::string_body>& message) {
        std::string target(message.target());
        size_t question = target.find('?');
        return HttpRequest{std::string(message.method_string()),
                           target.substr(0, question),
                           question == std::string::npos ? "" : target.substr(question + 1),
                           message.body(),
                           std::string(message[http::field::authorization]),
                           std::string(message["asaas-access-token"]),
                           std::string(message[http::field::accept_encoding]),
                           client_address(remote_, message["x-forwarded-for"], state_.limits.trusted_proxies)};
    }

    void open_stream(std::string_view last_id) {
        log(200, 0);
        stream_.expires_never();
        size_t group = state_.next_group++ % state_.stream_ios.size();
        beast::error_code ec;
        tcp::socket socket = stream_.release_socket();
        tcp::socket moved(*state_.stream_ios[group]);
        auto protocol = socket.local_endpoint(ec).protocol();
        if (!ec) moved.assign(protocol, socket.release(ec), ec);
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
        send(error_answer(status, message));
    }

    void send(const HttpAnswer& answer) {
        body_ = answer.body ? answer.body : std::make_shared<const std::string>();
        auto& response = response_.emplace(static_cast<http::status>(answer.status), 11);
        response.set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) response.set(name, value);
        response.set("x-content-type-options", "nosniff");
        response.keep_alive(keep_alive_ && !state_.stopping);
        bool head = request_.method == "HEAD";
        response.body() = head ? http::span_body<const char>::value_type()
                               : http::span_body<const char>::value_type(body_->data(), body_->size());
        response.content_length(body_->size());
        stream_.expires_after(std::chrono::milliseconds(state_.limits.read_timeout_ms));
        http::async_write(stream_, response, [self = shared_from_this()](beast::error_code ec, size_t bytes) {
            self->on_write(ec, bytes);
        });
    }

    void on_write(beast::error_code ec, size_t bytes) {
        log(static_cast<int>(response_->result_int()), bytes);
        bool again = !ec && response_->keep_alive();
        response_.reset();
        body_.reset();
        if (again) return read();
        end();
    }

    void log(int status, size_t bytes) {
        state_.log.write(AccessEntry{request_.remote_address, request_.method, request_.path, status, bytes,
                                     steady::now() - started_});
    }

    void end() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    std::string remote_;  // read once: every request of the connection logs it
    beast::tcp_stream stream_;
    State& state_;
    beast::flat_buffer buffer_{8192};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::span_body<const char>>> response_;
    std::shared_ptr<const std::string> body_;
    HttpRequest request_;
    bool keep_alive_ = false;
    steady::time_point started_;
};

void accept_next(State& state) {
    state.acceptor.async_accept(net::make_strand(state.io), [&state](beast::error_code ec, tcp::socket socket) {
        if (!state.acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<HttpSession>(std::move(socket), state)->run();
            return accept_next(state);
        }
        // Out of descriptors, most often: wait a moment instead of spinning.
        auto timer = std::make_shared<net::steady_timer>(state.io, std::chrono::milliseconds(50));
        timer->async_wait([&state, timer](beast::error_code) { accept_next(state); });
    });
}

void repeat(net::steady_timer& timer, long long period_ms, std::function<void()> job) {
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

}  // namespace

HttpServer::HttpServer(StreamOpenings& openings, Hub& hub, AccessLog& log, ServerLimits limits)
    : state_(std::make_unique<State>(openings, hub, log, std::move(limits))) {}

HttpServer::~HttpServer() { state_->hub.run_groups_on({}); }

Result<int> HttpServer::listen(const std::string& address, int port) {
    beast::error_code ec;
    auto ip = net::ip::make_address(address, ec);
    if (ec) return fail("endereço inválido para ouvir: " + address);
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("não foi possível ouvir em " + address + ":" + std::to_string(port) + ": " + ec.message());
    accept_next(*state_);
    return static_cast<int>(acceptor.local_endpoint().port());
}

void HttpServer::every(long long period_ms, std::function<void()> job) {
    state_->timers.push_back(std::make_unique<net::steady_timer>(state_->io));
    repeat(*state_->timers.back(), period_ms, std::move(job));
}

// On a stop signal: no new connections or timer work, streams closed, and a short grace for
// answers already on their way before the loop ends.
void HttpServer::run(Router& router, int threads) {
    state_->router = &router;
    std::vector<Runner> runners;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keep;
    for (int i = 0; i < threads; ++i) {
        auto& io = *state_->stream_ios.emplace_back(std::make_unique<net::io_context>(1));
        keep.push_back(net::make_work_guard(io));
        runners.emplace_back([&io](std::function<void()> job) { net::post(io, std::move(job)); });
    }
    state_->hub.run_groups_on(std::move(runners));
    std::vector<std::thread> streams;
    for (auto& io : state_->stream_ios) streams.emplace_back([&io] { io->run(); });
    net::signal_set signals(state_->io, SIGTERM, SIGINT);
    net::steady_timer grace(state_->io);
    signals.async_wait([this, &grace](beast::error_code, int) {
        state_->stopping = true;
        beast::error_code ignored;
        state_->acceptor.close(ignored);
        for (auto& timer : state_->timers) timer->cancel();
        state_->hub.close_all();
        grace.expires_after(std::chrono::milliseconds(300));
        grace.async_wait([this](beast::error_code) { state_->io.stop(); });
    });
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) extra.emplace_back([this] { state_->io.run(); });
    state_->io.run();
    for (auto& thread : extra) thread.join();
    for (auto& io : state_->stream_ios) io->stop();
    for (auto& thread : streams) thread.join();
}

}  // namespace voxa_plena::server
