#pragma once
// The network side: HTTP/1.1 sessions and event streams over Boost.Beast. The Beast code
// lives only in http_server.cpp (event streams in event_stream.cpp); this header shows none of it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access_log.hpp"
#include "event_stream.hpp"
#include "hub.hpp"
#include "routes.hpp"
#include "stream_openings.hpp"

namespace voxa_plena::server {

struct ServerLimits {
    long long body_limit = 16 * 1024;
    long long read_timeout_ms = 10000;
    StreamBacklog stream_backlog;
    std::vector<std::string> trusted_proxies;  // whose X-Forwarded-For names the client
};

class HttpServer {
public:
    // `threads` network threads, each with its own loop and its own listening socket on the port.
    HttpServer(StreamOpenings& openings, Hub& hub, AccessLog& log, ServerLimits limits, int threads);
    ~HttpServer();

    // Binds every thread's socket and starts accepting; answers the bound port, or an error text.
    Result<int> listen(const std::string& address, int port);
    // Runs `job` every `period_ms` on the first network thread until stop.
    void every(long long period_ms, std::function<void()> job);
    // Serves through `router` until SIGTERM or SIGINT, then closes streams and returns.
    void run(Router& router);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace voxa_plena::server
