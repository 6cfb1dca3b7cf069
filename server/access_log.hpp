#pragma once
// One line per request on standard output. Paths only: query strings and headers may carry secrets.
#include <chrono>
#include <mutex>
#include <string>

namespace voxa_plena::server {

struct AccessEntry {
    std::string remote;
    std::string method;
    std::string path;
    int status = 0;
    size_t bytes = 0;
    std::chrono::steady_clock::duration took{};
};

class AccessLog {
public:
    explicit AccessLog(bool enabled) : enabled_(enabled) {}
    void write(const AccessEntry& entry);

private:
    bool enabled_;
    std::mutex mutex_;
};

std::string format_access_line(const AccessEntry& entry, std::chrono::system_clock::time_point at);

}  // namespace voxa_plena::server
