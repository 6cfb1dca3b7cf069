#pragma once
// One line per request on standard output. Paths only: query strings and headers may carry secrets.
// Lines gather in memory and go out in large writes, when enough have gathered and on `flush`
// (the server calls it every second and at stop), so a request costs no system call of its own.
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
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;
    ~AccessLog() { flush(); }

    void write(const AccessEntry& entry);
    void flush();

private:
    void write_out();  // under mutex_

    bool enabled_;
    std::mutex mutex_;
    std::string pending_;
};

std::string format_access_line(const AccessEntry& entry, std::chrono::system_clock::time_point at);

}  // namespace voxa_plena::server
