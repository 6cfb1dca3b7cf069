// Load generator for the vote server benchmarks. Every mode counts what went wrong and exits non-zero
// when anything did.
//   server_load confirm PORT SIM_PORT TOKEN STREAMS PAYMENTS CONNS
//       pending payments through checkout at the gateway simulator, then their webhook confirmations
//       (token from ASAAS_WEBHOOK_TOKEN) with streams open: confirmations per second, votes counted,
//       streams closed and deliveries made against those every stream should have had
// Across processes (one process holds fewer descriptors than the streams of several instances), times
// are steady-clock nanoseconds, which every process of the machine shares:
//   server_load pay PORT COUNT CONNS OUT   COUNT pending payments through checkout; writes their ids to OUT
//   server_load webhooks PORT SIM_PORT RATE SECONDS CONNS
//       the simulator's charges as webhook confirmations (token from ASAAS_WEBHOOK_TOKEN), RATE a second
//       for at most SECONDS: confirmations per second and answers other than 200
//   server_load listen PORT PATH STREAMS VOTES OUT END
//       SSE streams at PATH (the vote server's or a hub's) until the file END appears; writes
//       "stream payment-id arrival-ns" per delivery, and prints streams closed and connection errors
//   server_load vote PORT TOKEN VOTES GAP_MS OUT      test votes GAP_MS apart; writes "payment-id sent-ns"
//   server_load publish PORT PATH VOTES GAP_MS OUT    the same to an SSE hub's publisher location
#include <utility>  // before Asio: its awaitable header needs std::exchange under C++20

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// ---- event streams ---------------------------------------------------------------------------
long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Every delivery is told apart by the payment id in its frame, so a missed one is never mistaken
// for the next. A stream counts as open once its answer is 200 and its first frame has arrived.
struct Streams {
    std::atomic<long> opened = 0;
    std::atomic<long> deliveries = 0;
    std::atomic<long> closed = 0;      // ended by the other side after they had opened
    std::atomic<long> errors = 0;      // refused, failed or answered other than 200 before opening
    std::atomic<bool> ending = false;  // from here on a closing is ours, not the server's
    bool keep_ids = true;              // false: only counted, for runs of too many deliveries to keep
};

struct StreamClient : std::enable_shared_from_this<StreamClient> {
    StreamClient(net::io_context& io, Streams& shared, size_t index) : socket(io), all(shared), number(index) {}
    tcp::socket socket;
    Streams& all;
    size_t number;
    std::string pending;
    std::vector<std::pair<std::string, long long>> seen_ids;
    long votes = 0;
    bool open = false;
    bool failed = false;

    void start(const std::string& source, int port, const std::string& path) {
        socket.open(tcp::v4());
        socket.bind({net::ip::make_address(source), 0});
        auto get = std::make_shared<std::string>("GET " + path +
                                                 " HTTP/1.1\r\nhost: 127.0.0.1\r\naccept: text/event-stream\r\n\r\n");
        socket.async_connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                             [self = shared_from_this(), get](beast::error_code ec) {
                                 if (ec) return self->fail();
                                 net::async_write(self->socket, net::buffer(*get),
                                                  [self, get](beast::error_code written, size_t) {
                                                      if (written) return self->fail();
                                                      self->socket.non_blocking(true);
                                                      self->read();
                                                  });
                             });
    }
    void fail() {
        if (failed) return;
        failed = true;
        ++(open ? all.closed : all.errors);
    }
    // Waits for data, then takes one read into a buffer per thread, and waits again: a stream
    // holds no buffer of its own, and every ready stream gets its turn before any gets a second
    // one (reading one to the end could leave another unread for long enough to look stalled).
    void read() {
        socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            thread_local std::vector<char> buffer(size_t{1} << 16);
            size_t n = 0;
            if (!ec) n = self->socket.read_some(net::buffer(buffer), ec);
            if (!ec) self->seen(std::string_view(buffer.data(), n));
            if (ec && ec != net::error::would_block) {
                if (!self->all.ending) self->fail();
                return;
            }
            if (!self->failed) self->read();
        });
    }
    void seen(std::string_view text) {
        long long now = steady_ns();
        pending.append(text);
        if (!open) {
            size_t head = pending.find("\r\n\r\n");
            if (head == std::string::npos) return;
            if (!pending.starts_with("HTTP/1.1 200")) return fail();
            if (pending.find("\n\n", head + 4) == std::string::npos) return;
            open = true;
            ++all.opened;
            pending.erase(0, head + 4);
        }
        static constexpr std::string_view kKey = "\"paymentId\":\"";
        size_t cut = 0;
        bool partial = false;
        static const std::boyer_moore_horspool_searcher search(kKey.begin(), kKey.end());
        for (auto found = std::search(pending.cbegin(), pending.cend(), search); found != pending.cend();
             found = std::search(pending.cbegin() + static_cast<long>(cut), pending.cend(), search)) {
            size_t key = static_cast<size_t>(found - pending.cbegin());
            size_t begin = key + kKey.size();
            size_t end = pending.find('"', begin);
            if (end == std::string::npos) {
                cut = key;
                partial = true;
                break;
            }
            if (all.keep_ids) seen_ids.emplace_back(pending.substr(begin, end - begin), now);
            ++votes;
            ++all.deliveries;
            cut = end + 1;
        }
        if (!partial) cut = std::max(cut, pending.size() > kKey.size() ? pending.size() - kKey.size() : 0);
        pending.erase(0, cut);
    }
};

// One POST on a fresh connection; answers the status and the body.
std::pair<int, std::string> post(int port, const std::string& path, const std::string& token,
                                 const std::string& body = "{}") {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> request{http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1");
    if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {static_cast<int>(response.result_int()), response.body()};
}

std::vector<std::shared_ptr<StreamClient>> open_streams(net::io_context& io, Streams& all, int port,
                                                        const std::string& path, int first, int count) {
    std::vector<std::shared_ptr<StreamClient>> clients;
    for (int i = first; i < first + count; ++i) {
        std::string source = "127.0.0." + std::to_string(2 + i % 200);
        clients.push_back(std::make_shared<StreamClient>(io, all, static_cast<size_t>(i)));
        clients.back()->start(source, port, path);
    }
    return clients;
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
    all.keep_ids = false;
    auto clients = open_streams(io, all, port, "/api/events", 0, count);
    // Two threads: every stream gets every vote, far more bytes than one thread parses in time.
    std::thread runner([&] { io.run(); });
    std::thread second([&] { io.run(); });
    bool opened = wait_for([&] { return all.opened + all.errors == count; }, 120);
    long long charged = checkout(port, payments, connections);
    auto bodies = webhook_bodies(sim_port);
    std::atomic<long> done = 0, other = 0;
    auto start = Clock::now();
    spread(
        static_cast<int>(bodies.size()), connections,
        [&](Client& client, int i) {
            auto answer = client.send(http::verb::post, "/webhooks/asaas", bodies[static_cast<size_t>(i)],
                                      {{"asaas-access-token", webhook_token ? webhook_token : ""}});
            ++(answer.result_int() == 200 ? done : other);
        },
        port);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("streams_open %ld of %d\nstream_errors %ld\npending_payments %zu of %d\nwebhook_non200 %ld\n",
                all.opened.load(), count, all.errors.load(), bodies.size(), payments, other.load());
    std::printf("confirmations_per_s %.0f\n", static_cast<double>(done) / elapsed);
    long long counted = score_total(port, token);
    std::printf("votes_counted %lld of %lld\n", counted, charged);
    std::fflush(stdout);
    // Every open stream should get every confirmed vote, however the burst was batched.
    long long expected = static_cast<long long>(done) * count;
    // Waits while deliveries keep arriving; ten seconds without any ends the wait.
    for (long seen = -1; seen != all.deliveries && all.deliveries < expected;) {
        seen = all.deliveries;
        wait_for([&] { return all.deliveries >= expected; }, 10);
    }
    all.ending = true;
    guard.reset();
    io.stop();
    runner.join();
    second.join();
    long short_streams = 0;
    for (const auto& client : clients) short_streams += client->votes < done ? 1 : 0;
    std::printf("streams_closed %ld of %ld\nvote_deliveries %ld of %lld\nstreams_missing_votes %ld\n",
                all.closed.load(), all.opened.load(), all.deliveries.load(), expected, short_streams);
    bool whole = opened && all.errors == 0 && all.closed == 0 && other == 0 && short_streams == 0 &&
                 all.deliveries == expected && counted == charged && bodies.size() == static_cast<size_t>(payments);
    return whole ? 0 : 1;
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

constexpr int kOpenStep = 500;

// Opens the streams, says so, then records deliveries until the file `end` appears (every vote
// sent) and either every stream has `votes` deliveries or none has come for a few seconds.
// Writes "stream payment-id arrival-ns" per delivery, and prints what went wrong.
int listen_streams(int port, const std::string& path, int count, int votes, const std::string& out,
                   const std::string& end) {
    net::io_context io;
    auto guard = net::make_work_guard(io);
    Streams all;
    std::vector<std::shared_ptr<StreamClient>> clients;
    std::thread runner([&] { io.run(); });
    // In steps, so that a server answering its streams' first reads from a database on a busy
    // machine does not see its accept queue overflow.
    for (int started = 0; started < count; started += kOpenStep) {
        int step = std::min(kOpenStep, count - started);
        net::post(io, [&, started, step] {
            auto opened = open_streams(io, all, port, path, started, step);
            clients.insert(clients.end(), opened.begin(), opened.end());
        });
        wait_for([&] { return all.opened + all.errors >= started + step - kOpenStep / 10; }, 30);
    }
    bool opened = wait_for([&] { return all.opened + all.errors == count; }, 60);
    std::printf("abertos %ld de %d\n", all.opened.load(), count);
    std::fflush(stdout);
    // A run that ends early removes its scratch folder: that ends the wait too.
    std::filesystem::path folder = std::filesystem::path(end).parent_path();
    wait_for([&] { return std::filesystem::exists(end) || !std::filesystem::exists(folder); }, 600);
    long long expected = static_cast<long long>(all.opened) * votes;
    for (long seen = -1; seen != all.deliveries && all.deliveries < expected;) {
        seen = all.deliveries;
        wait_for([&] { return all.deliveries >= expected; }, 3);
    }
    all.ending = true;
    guard.reset();
    io.stop();
    runner.join();
    std::ofstream file(out);
    for (const auto& client : clients) {
        for (const auto& [id, at] : client->seen_ids) file << client->number << ' ' << id << ' ' << at << '\n';
    }
    std::printf("fechados %ld erros %ld entregas %ld\n", all.closed.load(), all.errors.load(), all.deliveries.load());
    return opened && all.errors == 0 && all.closed == 0 ? 0 : 1;
}

// Sends VOTES votes GAP_MS apart, on a fixed schedule whatever each answer takes; writes
// "payment-id sent-ns" per vote. At the vote server a test vote, at an SSE hub a publish of the
// same shape and size as the vote server's event.
int send_paced(int port, const std::string& path, const std::string& token, int votes, int gap_ms,
               const std::string& out) {
    std::ofstream file(out);
    auto start = Clock::now();
    int refused = 0;
    for (int v = 0; v < votes; ++v) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long long>(v) * gap_ms));
        std::string body = "{}";
        std::string id;
        if (token.empty()) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%024x", v);
            id = std::string("p_") + hex;
            body =
                nlohmann::json{{"type", "vote"}, {"paymentId", id}, {"voxa", "left"}, {"votes", 12}, {"viewer", "t**"}}
                    .dump();
        }
        long long sent = steady_ns();
        auto [status, answer] = post(port, path, token, body);
        if (status < 200 || status > 299) {
            ++refused;
            continue;
        }
        if (!token.empty()) id = nlohmann::json::parse(answer)["id"].get<std::string>();
        file << id << ' ' << sent << '\n';
    }
    std::printf("enviados %d de %d\n", votes - refused, votes);
    return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 7 && a[0] == "listen") {
            return listen_streams(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), a[5], a[6]);
        }
        if (a.size() == 6 && a[0] == "vote")
            return send_paced(std::stoi(a[1]), "/admin/round/fake-vote", a[2], std::stoi(a[3]), std::stoi(a[4]), a[5]);
        if (a.size() == 6 && a[0] == "publish")
            return send_paced(std::stoi(a[1]), a[2], "", std::stoi(a[3]), std::stoi(a[4]), a[5]);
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
    std::fprintf(stderr, "uso: server_load confirm|pay|webhooks|listen|vote|publish ...\n");
    return 2;
}
