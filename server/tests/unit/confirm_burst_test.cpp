#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "event_stream.hpp"
#include "group_commit.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"

namespace voxa_plena::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr long long kT0 = 1'700'000'000'000;

// A thread running one loop until told to stop.
struct Loop {
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> guard = net::make_work_guard(io);
    std::thread thread{[this] { io.run(); }};

    void stop() {
        guard.reset();
        io.stop();
        if (thread.joinable()) thread.join();
    }
    ~Loop() { stop(); }
};

// A client that keeps reading, but slowly: a small receive buffer and a pause after every read,
// so the server's writes are still in progress when the next batches come. Counts its frames.
struct Reader : std::enable_shared_from_this<Reader> {
    explicit Reader(net::io_context& io) : socket(io), pause(io) {}
    tcp::socket socket;
    net::steady_timer pause;
    std::array<char, 4096> chunk{};
    char last = 0;
    std::atomic<long> frames = 0;
    std::atomic<bool> ended = false;

    void read() {
        socket.async_read_some(net::buffer(chunk), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
            if (ec) {
                self->ended = true;
                return;
            }
            long found = 0;
            for (size_t i = 0; i < n; ++i) {
                if (self->chunk[i] == '\n' && self->last == '\n') ++found;
                self->last = self->chunk[i];
            }
            self->frames += found;
            self->pause.expires_after(std::chrono::milliseconds(5));
            self->pause.async_wait([self](boost::system::error_code) { self->read(); });
        });
    }
};

// Durable commits (fsync on), the hub's groups on threads of their own and streams on real
// loopback sockets, as the server runs them: a burst far larger than one commit's batch lands at
// once, so every stream is handed joined batches of hundreds of frames while a write is still in
// progress. No reader is dropped and every reader gets every vote.
TEST(ConfirmBurst, EveryStreamGetsEveryVoteOfABurstOfDurableConfirmations) {
    ASSERT_TRUE(init_secrets());
    constexpr int kStreams = 64;
    constexpr int kPayments = 2048;  // four full batches of the group commit
    auto folder = std::filesystem::temp_directory_path() / ("voxa-burst-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string path = (folder / "votes.db").string();
    {  // the pending payments without an fsync each, which only slows the setting up
        SqliteStore setup{path, SqliteOptions{100, false}};
        ASSERT_TRUE(setup.start_round({"22", "13", 600'000, false}, kT0));
        std::string round_id = setup.current_round(kT0).round->id;
        for (int n = 0; n < kPayments; ++n) {
            setup.create_payment(NewPayment{"p_" + std::to_string(n), "c" + std::to_string(n), round_id, kT0, "Fulano",
                                            "left", 500, "hash", false});
        }
    }
    {
        SqliteStore store{path, SqliteOptions{100, true}};

        Loop groups[2];
        Hub hub;
        std::vector<Runner> runners;
        for (Loop& group : groups) {
            runners.emplace_back([&io = group.io](std::function<void()> job) { net::post(io, std::move(job)); });
        }
        hub.run_groups_on(std::move(runners));
        Publisher publisher{hub};

        Loop clients;
        tcp::acceptor acceptor(clients.io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        auto opening = [](std::optional<long long>) { return StreamStart{StoredEvent{0, "{\"type\":\"round\"}"}, {}}; };
        std::vector<std::shared_ptr<Reader>> readers;
        for (int i = 0; i < kStreams; ++i) {
            auto reader = std::make_shared<Reader>(clients.io);
            reader->socket.open(tcp::v4());
            reader->socket.set_option(net::socket_base::receive_buffer_size(4096));
            reader->socket.connect(acceptor.local_endpoint());
            size_t group = static_cast<size_t>(i) % 2;
            tcp::socket accepted(groups[group].io);
            acceptor.accept(accepted);
            accepted.set_option(net::socket_base::send_buffer_size(4096));
            start_event_stream(std::move(accepted), StreamSetup{hub, group, opening, StreamBacklog{}}, std::nullopt);
            net::post(clients.io, [reader] { reader->read(); });
            readers.push_back(reader);
        }
        auto all_open = [&] { return hub.size() == static_cast<size_t>(kStreams); };
        for (int wait = 0; wait < 500 && !all_open(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(all_open());

        {
            GroupCommit commits{store, publisher, [] { return kT0 + 1000; }};
            for (int n = 0; n < kPayments; ++n) {
                commits.submit(
                    {"evt_" + std::to_string(n), "PAYMENT_RECEIVED",
                     gateway::PaymentInfo{"c" + std::to_string(n), "RECEIVED", 500, "p_" + std::to_string(n)}},
                    [](auto) {});
            }
        }  // every batch committed and published

        auto delivered = [&] {
            return std::all_of(readers.begin(), readers.end(),
                               [](const auto& reader) { return reader->frames >= 1 + kPayments || reader->ended; });
        };
        for (int wait = 0; wait < 6000 && !delivered(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        long closed = 0, short_of_votes = 0;
        for (const auto& reader : readers) {
            closed += reader->ended ? 1 : 0;
            short_of_votes += reader->frames != 1 + kPayments ? 1 : 0;
        }
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(short_of_votes, 0);
        EXPECT_EQ(hub.size(), static_cast<size_t>(kStreams));
        EXPECT_EQ(store.current_round(kT0 + 1000).score.left, 5 * kPayments);
        hub.close_all();
        for (Loop& group : groups) group.stop();
        clients.stop();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace voxa_plena::server
