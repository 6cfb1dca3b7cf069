#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "event_stream.hpp"
#include "events.hpp"
#include "param_name.hpp"

namespace voxa_plena::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A stream on a real loopback connection with small socket buffers, so a client that stops
// reading fills them after a few frames; the test thread runs the stream's loop.
struct Connection {
    net::io_context io;
    tcp::socket client{io};
    tcp::socket server{io};

    Connection() {
        tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        client.open(tcp::v4());
        client.set_option(net::socket_base::receive_buffer_size(4096));
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        server.set_option(net::socket_base::send_buffer_size(4096));
        client.non_blocking(true);
    }

    // Reads what has arrived; false once the server has closed the stream.
    bool drain(std::string& received) {
        char chunk[65536];
        for (;;) {
            boost::system::error_code ec;
            size_t n = client.read_some(net::buffer(chunk), ec);
            received.append(chunk, n);
            if (ec == net::error::would_block) return true;
            if (ec) return false;
        }
    }
};

struct SlowCase {
    const char* name;
    bool client_reads;
    bool dropped;
};

class EventStreamTest : public testing::TestWithParam<SlowCase> {};

TEST_P(EventStreamTest, AClientThatStopsReadingIsDroppedAtTheBacklogBoundInsteadOfGrowing) {
    constexpr int kFrames = 2000;  // 2 MB of frames: far beyond both socket buffers and the backlog
    Connection connection;
    Hub hub;
    auto opening = [](std::optional<long long>) { return StreamStart{StoredEvent{1, "{\"type\":\"round\"}"}, {}}; };
    start_event_stream(std::move(connection.server), StreamSetup{hub, 0, opening, StreamBacklog{32 * 1024, 60000}},
                       std::nullopt);
    connection.io.poll();
    std::string received;
    std::string sent = "id: 1\ndata: {\"type\":\"round\"}\n\n";
    for (int i = 0; i < kFrames && hub.size() == 1; ++i) {
        StoredEvent event{2 + i, std::string(1000, 'v')};
        sent += sse_frame(event);
        hub.publish(Change{{event}});
        connection.io.poll();
        if (GetParam().client_reads) connection.drain(received);
        connection.io.poll();
    }
    hub.heartbeat();  // a pass forgets a stream that has gone
    bool open = connection.drain(received);
    for (int wait = 0; open && wait < 300; ++wait) {  // what the server still had queued, then its end
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        connection.io.poll();
        open = connection.drain(received);
    }
    std::string body = received.substr(std::min(received.size(), received.find("\r\n\r\n") + 4));
    EXPECT_EQ(hub.size() == 0, GetParam().dropped);
    EXPECT_EQ(open, !GetParam().dropped);
    EXPECT_EQ(body.starts_with(sent), !GetParam().dropped);
    if (GetParam().dropped) {
        EXPECT_LT(body.size(), 100000u);
    }
}

// One change carrying far more frames than ever queued before (a group commit of hundreds of
// confirmations) lands while a write is still in progress; the client then reads everything.
TEST(EventStreamBurst, AReaderThatKeepsUpGetsEveryFrameOfALargeBatchBehindAWriteInProgress) {
    Connection connection;
    Hub hub;
    auto opening = [](std::optional<long long>) { return StreamStart{StoredEvent{1, "{\"type\":\"round\"}"}, {}}; };
    start_event_stream(std::move(connection.server), StreamSetup{hub, 0, opening, StreamBacklog{}}, std::nullopt);
    connection.io.poll();
    std::string sent = "id: 1\ndata: {\"type\":\"round\"}\n\n";
    long long id = 2;
    for (int round = 0; round < 4; ++round) {
        std::vector<StoredEvent> burst;
        for (int i = 0; i < 512; ++i) burst.push_back(StoredEvent{id++, std::string(120, 'v')});
        for (const auto& event : burst) sent += sse_frame(event);
        hub.publish(Change{burst});  // the socket buffers are full: this waits behind the write
    }
    std::string received;
    for (int wait = 0; wait < 2000 && received.size() < sent.size() + 100; ++wait) {
        connection.io.poll();
        ASSERT_TRUE(connection.drain(received));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(hub.size(), 1u);
    std::string body = received.substr(std::min(received.size(), received.find("\r\n\r\n") + 4));
    EXPECT_EQ(body, sent);
}

// A client that takes nothing for longer than the stall bound is dropped at the next delivery,
// even when what waits is small.
TEST(EventStreamBurst, AWriteWithNoProgressPastTheStallBoundDropsTheStream) {
    Connection connection;
    Hub hub;
    auto opening = [](std::optional<long long>) { return StreamStart{StoredEvent{1, "{\"type\":\"round\"}"}, {}}; };
    start_event_stream(std::move(connection.server), StreamSetup{hub, 0, opening, StreamBacklog{1 << 30, 50}},
                       std::nullopt);
    connection.io.poll();
    long long id = 2;
    while (hub.size() == 1 && id < 40) {  // fill both socket buffers, then wait past the bound
        hub.publish(Change{{StoredEvent{id++, std::string(4000, 'v')}}});
        connection.io.poll();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    hub.publish(Change{{StoredEvent{id++, "{}"}}});
    connection.io.poll();
    hub.heartbeat();
    EXPECT_EQ(hub.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, EventStreamTest,
                         testing::Values(SlowCase{"client_stops_reading", false, true},
                                         SlowCase{"client_keeps_up", true, false}),
                         row_name);

}  // namespace
}  // namespace voxa_plena::server
