#pragma once
// One open event stream on its socket: the opening text, then every batch the hub delivers, until
// the client leaves or falls too far behind (it reconnects, and the round event restores its score).
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <optional>

#include "hub.hpp"

namespace voxa_plena::server {

struct StreamSetup {
    Hub& hub;
    size_t group = 0;  // the hub group whose thread runs the socket's executor
    std::function<StreamStart(std::optional<long long> last_event_id)> opening;
    size_t queue_limit = 64;  // frames waiting for a slow client before it is dropped
};

// The socket is past its request; the stream owns itself from here.
void start_event_stream(boost::asio::ip::tcp::socket socket, StreamSetup setup, std::optional<long long> last_event_id);

}  // namespace voxa_plena::server
