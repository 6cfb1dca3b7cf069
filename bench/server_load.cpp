// Load generator for the vote server benchmarks, and the bare Beast server they compare against.
//   server_load bare PORT [PATH=FILE...]         a Beast server answering a fixed body: FILE's bytes
//                                                for PATH, a small JSON text otherwise
//   server_load requests PORT PATH SECONDS CONNS  keep-alive GETs; prints requests per second
//   server_load confirm PORT SIM_PORT TOKEN STREAMS PAYMENTS CONNS
//       pending payments through checkout at the gateway simulator, then their webhook confirmations
//       (token from ASAAS_WEBHOOK_TOKEN) with streams open: confirmations per second, votes counted
// Across processes (one process holds fewer descriptors than the streams of several instances), times
// are steady-clock nanoseconds, which every process of the machine shares:
//   server_load pay PORT COUNT CONNS OUT   COUNT pending payments through checkout; writes their ids to OUT
//   server_load webhooks PORT SIM_PORT RATE SECONDS CONNS
//       the simulator's charges as webhook confirmations (token from ASAAS_WEBHOOK_TOKEN), RATE a second
//       for at most SECONDS: confirmations per second and answers other than 200
//   server_load listen PORT STREAMS VOTES OUT        streams; writes "vote-index arrival-ns" per delivery
//   server_load vote PORT TOKEN VOTES GAP_MS OUT    test votes GAP_MS apart; writes "vote-index sent-ns"
#include <utility>  // before Asio: its awaitable header needs std::exchange under C++20

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// ---- the bare server -------------------------------------------------------------------------
using Bodies = std::map<std::string, std::string, std::less<>>;

void bare_session(tcp::socket socket, const Bodies& bodies) {
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto request = std::make_shared<http::request<http::string_body>>();
    auto loop = std::make_shared<std::function<void()>>();
    *loop = [=, &bodies] {
        *request = {};
        http::async_read(*stream, *buffer, *request, [=, &bodies](beast::error_code ec, size_t) {
            if (ec) return;
            auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
            response->set(http::field::content_type, "application/json");
            auto known = bodies.find(request->target());
            response->body() = known != bodies.end()
                                   ? known->second
                                   : R"({"round":null,"remainingMs":0,"score":{"left":0,"right":0,"nulo":0}})";
            response->keep_alive(request->keep_alive());
            response->prepare_payload();
            http::async_write(*stream, *response, [loop, response](beast::error_code failed, size_t) {
                if (!failed) (*loop)();
            });
        });
    };
    (*loop)();
}

Bodies read_bodies(const std::vector<std::string>& pairs) {
    Bodies bodies;
    for (const std::string& pair : pairs) {
        size_t equals = pair.find('=');
        std::ifstream file(pair.substr(equals + 1), std::ios::binary);
        bodies[pair.substr(0, equals)] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return bodies;
}

int bare(int port, const Bodies& bodies) {
    net::io_context io;
    tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    std::function<void()> accept = [&] {
        acceptor.async_accept(net::make_strand(io), [&](beast::error_code ec, tcp::socket socket) {
            if (!ec) bare_session(std::move(socket), bodies);
            accept();
        });
    };
    accept();
    std::printf("bare ouvindo em http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::thread second([&] { io.run(); });
    io.run();
    second.join();
    return 0;
}

// ---- plain requests --------------------------------------------------------------------------
struct Getter : std::enable_shared_from_this<Getter> {
    Getter(net::io_context& io, std::string target, std::atomic<long>& counter, Clock::time_point until)
        : stream(io), path(std::move(target)), done(counter), end(until) {}
    beast::tcp_stream stream;
    std::string path;
    std::atomic<long>& done;
    Clock::time_point end;
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    http::response<http::string_body> response;

    void start(tcp::endpoint at) {
        stream.async_connect(at, [self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->next();
        });
    }
    void next() {
        if (Clock::now() >= end) return;
        request = {http::verb::get, path, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::accept_encoding, "br");
        http::async_write(stream, request, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            self->response = {};
            http::async_read(self->stream, self->buffer, self->response, [self](beast::error_code failed, size_t) {
                if (failed || self->response.result() != http::status::ok) return;
                ++self->done;
                self->next();
            });
        });
    }
};

int requests(int port, const std::string& path, int seconds, int connections) {
    net::io_context io;
    std::atomic<long> done = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(seconds);
    for (int i = 0; i < connections; ++i) {
        std::make_shared<Getter>(io, path, done, end)
            ->start({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }
    io.run();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.0f\n", static_cast<double>(done.load()) / elapsed);
    return done > 0 ? 0 : 1;
}

// ---- event streams ---------------------------------------------------------------------------
struct Streams {
    std::vector<std::vector<double>> latencies;  // per vote, one entry per stream that got it
    std::vector<Clock::time_point> sent;
    std::atomic<long> opened = 0;
    std::atomic<long> votes_seen = 0;
    std::atomic<long> closed = 0;  // streams the server ended after they had opened
};

struct StreamClient : std::enable_shared_from_this<StreamClient> {
    StreamClient(net::io_context& io, Streams& shared) : socket(io), all(shared) {}
    tcp::socket socket;
    Streams& all;
    std::array<char, 1024> chunk;
    std::string pending;
    bool open = false;
    size_t votes = 0;

    void start(const std::string& source, int port) {
        socket.open(tcp::v4());
        socket.bind({net::ip::make_address(source), 0});
        socket.async_connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                             [self = shared_from_this()](beast::error_code ec) {
                                 if (ec) return;
                                 static const std::string get =
                                     "GET /api/events HTTP/1.1\r\nhost: 127.0.0.1\r\naccept: text/event-stream\r\n\r\n";
                                 net::async_write(self->socket, net::buffer(get),
                                                  [self](beast::error_code failed, size_t) {
                                                      if (!failed) self->read();
                                                  });
                             });
    }
    void read() {
        socket.async_read_some(net::buffer(chunk), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) {
                if (self->open) ++self->all.closed;
                return;
            }
            self->seen(std::string_view(self->chunk.data(), n));
            self->read();
        });
    }
    void seen(std::string_view text) {
        pending.append(text);
        if (!open && pending.find("\"type\":\"round\"") != std::string::npos) {
            open = true;
            ++all.opened;
        }
        for (size_t at; (at = pending.find("\"type\":\"vote\"")) != std::string::npos;) {
            pending.erase(0, at + 13);
            if (votes < all.sent.size()) {
                all.latencies[votes].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - all.sent[votes]).count());
            }
            ++votes;
            ++all.votes_seen;
        }
        if (pending.size() > 64) pending.erase(0, pending.size() - 64);
    }
};

// One POST on a fresh connection; answers the status.
int post(int port, const std::string& path, const std::string& token) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> request{http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + token);
    request.body() = "{}";
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return static_cast<int>(response.result_int());
}

void open_streams(net::io_context& io, Streams& all, int port, int count) {
    for (int i = 0; i < count; ++i) {
        std::string source = "127.0.0." + std::to_string(2 + i % 200);
        std::make_shared<StreamClient>(io, all)->start(source, port);
    }
}

bool wait_for(const std::function<bool()>& test, int seconds) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!test()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One keep-alive connection for requests made one after another.
struct Client {
    explicit Client(int port) : stream(io) {
        stream.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }
    net::io_context io;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;

    http::response<http::string_body> send(http::verb verb, const std::string& path, const std::string& body,
                                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        http::request<http::string_body> request{verb, path, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        for (const auto& [name, value] : headers) request.set(name, value);
        request.body() = body;
        request.prepare_payload();
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response;
    }
};

// Runs `job(connection, index)` for indexes 0..count-1 spread over `connections` threads.
void spread(int count, int connections, const std::function<void(Client&, int)>& job, int port) {
    std::atomic<int> next = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            Client client(port);
            for (int i; (i = next++) < count;) job(client, i);
        });
    }
    for (auto& thread : threads) thread.join();
}

// Checkouts at the server, which creates each charge at the simulator and stores it pending.
long long checkout(int port, int count, int connections) {
    static const char* const sides[] = {"left", "right", "nulo"};
    std::atomic<long long> votes = 0;
    spread(
        count, connections,
        [&](Client& client, int i) {
            int reais = 5 + i % 20;
            nlohmann::json body{{"voxa", sides[i % 3]},
                                {"reais", reais},
                                {"voterName", "Pagante " + std::to_string(i)},
                                {"voterCpf", "52998224725"}};
            if (client.send(http::verb::post, "/api/votes", body.dump()).result_int() == 201) votes += reais;
        },
        port);
    return votes;
}

// The simulator's charges as webhook bodies, each with its own event id.
std::vector<std::string> webhook_bodies(int sim_port) {
    Client sim(sim_port);
    auto listed =
        nlohmann::json::parse(sim.send(http::verb::get, "/_sim/payments", "", {{"access_token", "bench"}}).body());
    std::vector<std::string> bodies;
    for (const auto& charge : listed["data"]) {
        nlohmann::json payment{{"id", charge["id"]},
                               {"status", "RECEIVED"},
                               {"value", charge["value"]},
                               {"externalReference", charge["externalReference"]}};
        nlohmann::json event{{"id", "evt_bench_" + charge["id"].get<std::string>()},
                             {"event", "PAYMENT_RECEIVED"},
                             {"payment", payment}};
        bodies.push_back(event.dump());
    }
    return bodies;
}

long long score_total(int port, const std::string& token) {
    Client client(port);
    auto answer = nlohmann::json::parse(
        client.send(http::verb::get, "/admin/round", "", {{"authorization", "Bearer " + token}}).body());
    const auto& score = answer["score"];
    return score["left"].get<long long>() + score["right"].get<long long>() + score["nulo"].get<long long>();
}

int confirm(int port, int sim_port, const std::string& token, int count, int payments, int connections) {
    const char* webhook_token = std::getenv("ASAAS_WEBHOOK_TOKEN");
    net::io_context io;
    auto guard = net::make_work_guard(io);
    Streams all;
    open_streams(io, all, port, count);
    std::thread runner([&] { io.run(); });
    bool opened = wait_for([&] { return all.opened == count; }, 120);
    long long charged = checkout(port, payments, connections);
    auto bodies = webhook_bodies(sim_port);
    std::atomic<long> done = 0;
    auto start = Clock::now();
    spread(
        static_cast<int>(bodies.size()), connections,
        [&](Client& client, int i) {
            auto answer = client.send(http::verb::post, "/webhooks/asaas", bodies[static_cast<size_t>(i)],
                                      {{"asaas-access-token", webhook_token ? webhook_token : ""}});
            if (answer.result_int() == 200) ++done;
        },
        port);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("streams_open %ld of %d\npending_payments %zu\n", all.opened.load(), count, bodies.size());
    std::printf("confirmations_per_s %.0f\n", static_cast<double>(done) / elapsed);
    std::printf("votes_counted %lld of %lld\n", score_total(port, token), charged);
    // Every open stream should get every confirmed vote, however the burst was batched.
    long long expected = static_cast<long long>(done) * count;
    // Waits while deliveries keep arriving; ten seconds without any ends the wait.
    for (long seen = -1; seen != all.votes_seen && all.votes_seen < expected;) {
        seen = all.votes_seen;
        wait_for([&] { return all.votes_seen >= expected; }, 10);
    }
    std::printf("streams_closed %ld of %ld\nvote_deliveries %ld of %lld\n", all.closed.load(), all.opened.load(),
                all.votes_seen.load(), expected);
    guard.reset();
    io.stop();
    runner.join();
    return opened ? 0 : 1;
}

int pay(int port, int count, int connections, const std::string& out) {
    static const char* const sides[] = {"left", "right", "nulo"};
    std::vector<std::string> ids(static_cast<size_t>(count));
    std::atomic<int> refused = 0;
    spread(
        count, connections,
        [&](Client& client, int i) {
            nlohmann::json body{{"voxa", sides[i % 3]},
                                {"reais", 5 + i % 20},
                                {"voterName", "Pagante " + std::to_string(i)},
                                {"voterCpf", "52998224725"}};
            auto answer = client.send(http::verb::post, "/api/votes", body.dump());
            if (answer.result_int() != 201) {
                ++refused;
                return;
            }
            ids[static_cast<size_t>(i)] = nlohmann::json::parse(answer.body())["id"].get<std::string>();
        },
        port);
    std::ofstream file(out);
    for (const auto& id : ids) {
        if (!id.empty()) file << id << '\n';
    }
    std::printf("payments_made %d of %d\n", count - refused.load(), count);
    return refused == 0 ? 0 : 1;
}

// Paced, not as fast as possible: connection c sends delivery k at start + (k * conns + c) / rate, so
// the rate holds as long as the server keeps up, and a slower server shows as a lower figure.
int webhooks_paced(int port, int sim_port, double rate, int seconds, int connections) {
    const char* webhook_token = std::getenv("ASAAS_WEBHOOK_TOKEN");
    auto bodies = webhook_bodies(sim_port);
    size_t total = std::min(bodies.size(), static_cast<size_t>(rate * seconds));
    std::atomic<long> ok = 0, other = 0;
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            for (size_t i = static_cast<size_t>(c); i < total; i += static_cast<size_t>(connections)) {
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(i) / rate)));
                auto answer = client.send(http::verb::post, "/webhooks/asaas", bodies[i],
                                          {{"asaas-access-token", webhook_token ? webhook_token : ""}});
                ++(answer.result_int() == 200 ? ok : other);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("confirmations_per_s %.0f\nwebhook_non200 %ld\n", static_cast<double>(ok) / elapsed, other.load());
    return other == 0 ? 0 : 1;
}

long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Each stream's k-th vote frame is vote k; its arrival is kept in `arrivals` under the strand of io.
struct Arrivals {
    std::vector<std::pair<int, long long>> seen;
};

constexpr int kOpenStep = 500;

int listen_streams(int port, int count, int votes, const std::string& out) {
    net::io_context io;
    auto guard = net::make_work_guard(io);
    Streams all;
    all.latencies.resize(static_cast<size_t>(votes));
    all.sent.assign(static_cast<size_t>(votes), Clock::time_point{});
    std::thread runner([&] { io.run(); });
    // In steps, so that a server answering its streams' first reads from a database on a busy
    // machine does not see its accept queue overflow.
    for (int started = 0; started < count; started += kOpenStep) {
        int step = std::min(kOpenStep, count - started);
        net::post(io, [&io, &all, port, step] { open_streams(io, all, port, step); });
        wait_for([&] { return all.opened >= started + step - kOpenStep / 10; }, 30);
    }
    bool opened = wait_for([&] { return all.opened == count; }, 60);
    std::printf("abertos %ld de %d\n", all.opened.load(), count);
    std::fflush(stdout);
    wait_for([&] { return all.votes_seen >= static_cast<long>(count) * votes; }, 30 + votes);
    guard.reset();
    io.stop();
    runner.join();
    std::ofstream file(out);
    for (size_t v = 0; v < all.latencies.size(); ++v) {
        // latencies hold milliseconds since the zero time point, that is the arrival instant itself
        for (double at : all.latencies[v]) file << v << ' ' << static_cast<long long>(at * 1e6) << '\n';
    }
    return opened ? 0 : 1;
}

int vote_paced(int port, const std::string& token, int votes, int gap_ms, const std::string& out) {
    std::ofstream file(out);
    for (int v = 0; v < votes; ++v) {
        long long sent = steady_ns();
        if (post(port, "/admin/round/fake-vote", token) != 200) return 1;
        file << v << ' ' << sent << '\n';
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() >= 2 && a[0] == "bare") return bare(std::stoi(a[1]), read_bodies({a.begin() + 2, a.end()}));
        if (a.size() == 5 && a[0] == "requests")
            return requests(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "listen") {
            return listen_streams(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4]);
        }
        if (a.size() == 6 && a[0] == "vote")
            return vote_paced(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), a[5]);
        if (a.size() == 5 && a[0] == "pay") return pay(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4]);
        if (a.size() == 6 && a[0] == "webhooks") {
            return webhooks_paced(std::stoi(a[1]), std::stoi(a[2]), std::stod(a[3]), std::stoi(a[4]), std::stoi(a[5]));
        }
        if (a.size() == 7 && a[0] == "confirm") {
            return confirm(std::stoi(a[1]), std::stoi(a[2]), a[3], std::stoi(a[4]), std::stoi(a[5]), std::stoi(a[6]));
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "server_load: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "uso: server_load bare|requests|confirm|pay|webhooks|listen|vote ...\n");
    return 2;
}
