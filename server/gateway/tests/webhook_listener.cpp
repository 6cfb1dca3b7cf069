/*
 * Runs a loopback HTTP server on a port the system picks, in a background thread, serving one
 * connection at a time. For each connection it reads a request, answers 200, and records the token
 * header and body. Tests call wait_for to block until enough deliveries have arrived. The mutex
 * guards the list shared between the worker and waiting threads. The destructor sets stopping_ and
 * joins the worker, which checks the flag at least every 50 ms.
 */
#include "webhook_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace voxa_plena::gateway::testing {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The head starts with the request line and ends in "\r\n", so every header line follows a "\r\n";
// matching is case-insensitive but the value keeps its case and loses leading spaces, and the +3
// skips the "\r\n" and the colon.
std::string header(const std::string& head, const std::string& name) {
    std::string lowered = lower(head);
    size_t at = lowered.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    size_t start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
}

// Reads one request with a Content-Length body, waiting at most two seconds for each piece.
std::string read_request(int client) {
    std::string data;
    char chunk[4096];
    pollfd watch{client, POLLIN, 0};
    // Stops once the head and Content-Length body bytes are in, at end of file, or after two
    // seconds of silence; a missing Content-Length parses as 0.
    while (poll(&watch, 1, 2000) > 0) {
        ssize_t got = read(client, chunk, sizeof chunk);
        if (got <= 0) break;
        data.append(chunk, static_cast<size_t>(got));
        size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        // Passing the head up to end + 2 keeps the final "\r\n" so the last header is still found;
        // with Content-Length 12 the request is complete once the size reaches end + 4 + 12.
        size_t length = std::strtoul(header(data.substr(0, end + 2), "content-length").c_str(), nullptr, 10);
        if (data.size() >= end + 4 + length) break;
    }
    return data;
}

}  // namespace

WebhookListener::WebhookListener() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port is left at 0, so bind takes a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(socket_, 16) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        // On any failure port_ stays 0, and url() then names port 0.
        port_ = ntohs(address.sin_port);
    }
    // The worker starts only after the socket is set up, and it reads socket_ from then on.
    worker_ = std::thread([this] { loop(); });
}

WebhookListener::~WebhookListener() {
    stopping_ = true;
    worker_.join();
    close(socket_);
}

void WebhookListener::loop() {
    pollfd watch{socket_, POLLIN, 0};
    while (!stopping_) {
        // The 50 ms poll timeout is what lets the loop notice stopping_ soon after the destructor
        // sets it.
        if (poll(&watch, 1, 50) <= 0) continue;
        int client = accept(socket_, nullptr, nullptr);
        if (client < 0) continue;
        serve_one(client);
        close(client);
    }
}

void WebhookListener::serve_one(int client) {
    std::string request = read_request(client);
    size_t end = request.find("\r\n\r\n");
    // A request without a complete head gets no answer and is not recorded.
    if (end == std::string::npos) return;
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!write(client, answer, sizeof answer - 1);
    std::lock_guard lock(mutex_);
    deliveries_.push_back({header(request.substr(0, end + 2), "asaas-access-token"), request.substr(end + 4)});
    arrived_.notify_all();
}

std::vector<Delivery> WebhookListener::wait_for(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // On timeout this returns whatever has arrived, possibly fewer than `count`, as a copy taken
    // under the lock.
    arrived_.wait_for(lock, timeout, [&] { return deliveries_.size() >= count; });
    return deliveries_;
}

}  // namespace voxa_plena::gateway::testing
