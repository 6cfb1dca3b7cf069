#pragma once
// One blocking HTTP exchange over libcurl, shared by the Asaas client and the simulator's webhooks.
#include <string>
#include <string_view>
#include <vector>

namespace voxa_plena::gateway {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 15000;
};

// status 0 means no answer came; then `sent` tells whether any byte of the request left,
// which decides whether a non-idempotent call may be sent again.
struct HttpOutcome {
    long status = 0;
    std::string body;
    bool sent = false;
    std::string transport_error;  // libcurl's description, never shown with the request's headers
};

HttpOutcome http_exchange(const HttpRequest& request);

}  // namespace voxa_plena::gateway

namespace voxa_plena::gateway {

// Percent-encodes everything but the unreserved characters, for one query value.
std::string url_component(std::string_view value);

// https anywhere; plain http only to this machine, so a key never crosses a network in the clear.
bool is_safe_base_url(std::string_view url);

}  // namespace voxa_plena::gateway
