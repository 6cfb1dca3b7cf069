#include "http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace voxa_plena::gateway {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// curl_global_init is not safe to race with other threads, so it runs once before any handle.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

HeaderList header_list(const std::vector<std::string>& headers) {
    HeaderList list;
    for (const auto& header : headers) {
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (grown == nullptr) return HeaderList{};
        (void)list.release();  // `grown` heads the same list, now owned again below
        list.reset(grown);
    }
    return list;
}

void set_options(CURL* handle, const HttpRequest& request, curl_slist* headers, std::string* body) {
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for timeouts
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect must not carry the key elsewhere
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
}

bool request_left(CURL* handle) {
    long request_size = 0;
    curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_size);
    return request_size > 0;
}

// One handle per thread, kept between exchanges: its connection cache keeps the gateway's
// connection open, so a call does not pay a new TCP and TLS handshake. A reset clears the last
// call's options and keeps the connections.
CURL* thread_handle() {
    thread_local EasyHandle handle{curl_easy_init()};
    if (handle) curl_easy_reset(handle.get());
    return handle.get();
}

}  // namespace

HttpOutcome http_exchange(const HttpRequest& request) {
    init_curl_once();
    HttpOutcome outcome;
    CURL* handle = thread_handle();
    HeaderList headers = header_list(request.headers);
    if (handle == nullptr || (!request.headers.empty() && !headers)) {
        outcome.transport_error = "out of memory";
        return outcome;
    }
    set_options(handle, request, headers.get(), &outcome.body);
    CURLcode code = curl_easy_perform(handle);
    outcome.sent = request_left(handle);
    // The handle outlives this call: nothing of it may point at this call's headers or body.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK) {
        outcome.transport_error = curl_easy_strerror(code);
        outcome.body.clear();
        return outcome;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    return outcome;
}

}  // namespace voxa_plena::gateway
