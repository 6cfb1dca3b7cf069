#pragma once
// One open event stream on its socket: the opening text, then every batch the hub delivers, until
// the client leaves or falls too far behind (it reconnects, and the round event restores its score).
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <optional>

#include "hub.hpp"

namespace voxa_plena::server {

// How far a client may fall behind before it is dropped. A burst of confirmations can put
// hundreds of frames in one batch, so the bound is on bytes and on time without progress, never
// on frames: a client that keeps reading survives any burst, one that stops is let go.
struct StreamBacklog {
    size_t max_bytes = 8 * 1024 * 1024;  // waiting behind the write in progress
    long long stall_ms = 30000;          // a write that has sent nothing for this long
};

struct StreamSetup {
    Hub& hub;
    size_t group = 0;  // the hub group whose thread runs the socket's executor
    std::function<StreamStart(std::optional<long long> last_event_id)> opening;
    StreamBacklog backlog;
};

// The socket is past its request; the stream owns itself from here.
void start_event_stream(boost::asio::ip::tcp::socket socket, StreamSetup setup, std::optional<long long> last_event_id);

}  // namespace voxa_plena::server
