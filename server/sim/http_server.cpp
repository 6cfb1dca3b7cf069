/*
 * Serves SimApi over HTTP/1.1 on the loopback address with Boost.Beast. An accept loop creates one
 * Session per connection. Each Session reads a request, passes it to SimApi::handle, holds the
 * answer on a timer for any simulated latency, writes it, and then reads the next request while
 * the connection is kept alive. The Session reports connection_opened and answered so the call
 * counts stay right. serve runs the io_context on several threads until SIGINT or SIGTERM stops
 * it.
 */
#include "http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace voxa_plena::sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kBodyLimit = std::size_t{64} * 1024;
constexpr auto kIoTimeout = std::chrono::seconds(10);

SimRequest sim_request(const http::request<http::string_body>& request) {
    return SimRequest{std::string(request.method_string()), std::string(request.target()),
                      std::string(request["access_token"]), request.body()};
}

// One connection: reads requests one after another, each bounded in size and time.
class Session : public std::enable_shared_from_this<Session> {
public:
    // delay_ is declared before stream_, so it takes the socket's executor before the socket is
    // moved into the stream.
    Session(tcp::socket socket, SimApi& api) : delay_(socket.get_executor()), stream_(std::move(socket)), api_(api) {}

    void read() {
        // A Beast parser handles one message, so each request gets a fresh one; a body over 64
        // KiB, or a read that outlasts the timeout, ends in a read error and closes the
        // connection.
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kIoTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->answer(ec); });
    }

private:
    void answer(beast::error_code read_error) {
        // handle was never called, so nothing is counted in flight and answered is not needed.
        if (read_error) return close();
        const auto& request = parser_->get();
        SimResponse reply = api_.handle(sim_request(request));
        auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status),
                                                                            request.version());
        response->set(http::field::content_type, "application/json");
        response->keep_alive(request.keep_alive());
        response->body() = std::move(reply.body);
        response->prepare_payload();
        // The moved-from body is emptied so the copies of reply captured below carry no text.
        reply.body.clear();
        if (reply.delay_ms <= 0) return write(std::move(response), reply);
        // A timer, not a sleep: the other connections' calls wait their latency at the same time.
        delay_.expires_after(std::chrono::milliseconds(reply.delay_ms));
        delay_.async_wait([self = shared_from_this(), response = std::move(response),
                           reply](beast::error_code) mutable { self->write(std::move(response), reply); });
    }

    void write(std::shared_ptr<http::response<http::string_body>> response, const SimResponse& reply) {
        stream_.expires_after(kIoTimeout);
        auto& message = *response;
        http::async_write(
            stream_, message,
            [self = shared_from_this(), response = std::move(response), reply](beast::error_code ec, std::size_t) {
                // Called on success and on failure alike, so a dropped answer still leaves the
                // in-flight count.
                self->api_.answered(reply);
                if (ec || !response->keep_alive()) return self->close();
                self->read();
            });
    }

    void close() {
        beast::error_code ignored;
        // Shutdown errors are ignored; the socket closes when the last handler releases the
        // Session.
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    asio::steady_timer delay_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    SimApi& api_;
};

void accept(tcp::acceptor& acceptor, SimApi& api) {
    acceptor.async_accept([&acceptor, &api](beast::error_code ec, tcp::socket socket) {
        // Aborted means the acceptor was closed, so the loop ends; other errors skip that one
        // connection and accepting continues.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            api.connection_opened();
            std::make_shared<Session>(std::move(socket), api)->read();
        }
        accept(acceptor, api);
    });
}

}  // namespace

Status serve(SimApi& api, unsigned short port, const std::function<void(unsigned short)>& listening) {
    // Every core: a charge's QR picture takes real time to draw, and the simulator must not be what
    // a benchmark of its clients measures. A connection's steps follow one another, so no strand.
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    asio::io_context io{static_cast<int>(threads)};
    beast::error_code ec;
    tcp::acceptor acceptor(io);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    if (acceptor.open(endpoint.protocol(), ec); !ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("não foi possível ouvir em 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) { io.stop(); });
    accept(acceptor, api);
    // With port 0 the system picks the port, so listening is told the bound one taken from
    // local_endpoint.
    listening(acceptor.local_endpoint().port());
    std::vector<std::thread> helpers;
    // The calling thread also runs the io_context, so one helper fewer than threads is started;
    // io.stop makes every run return so all of them can be joined.
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& helper : helpers) helper.join();
    return Done{};
}

}  // namespace voxa_plena::sim
