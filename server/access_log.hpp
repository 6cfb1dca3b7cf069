#pragma once
// One line per request on standard output. Paths only: query strings and headers may carry secrets.
// Each network thread gathers its lines in a buffer of its own and sends them in large writes, when
// enough have gathered and on `flush_thread` (every loop calls it each second and when it ends), so
// a request costs no system call, no lock and no time formatting of its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace voxa_plena::server {

struct AccessEntry {
    std::string_view remote;
    std::string_view method;
    std::string_view path;
    int status = 0;
    size_t bytes = 0;
    std::chrono::steady_clock::duration took{};
};

// The time at the head of a line; the part down to the second is formatted again only when the second changes.
class AccessStamp {
public:
    // Such as "2026-12-16T05:13:31.123Z ".
    std::string_view at(std::chrono::system_clock::time_point at);

private:
    long long second_ = -1;
    char text_[40]{};
    size_t size_ = 0;  // of the part down to the second
};

void append_access_line(std::string& out, const AccessEntry& entry, std::string_view stamp);
std::string format_access_line(const AccessEntry& entry, std::chrono::system_clock::time_point at);

class AccessLog {
public:
    explicit AccessLog(bool enabled);
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;
    ~AccessLog();

    // Into the calling thread's buffer.
    void write(const AccessEntry& entry);
    // Sends what the calling thread gathered.
    void flush_thread();
    // Sends what every thread gathered: only once no thread writes any more.
    void flush();

private:
    struct ThreadBuffer;
    ThreadBuffer& mine();

    bool enabled_;
    std::uint64_t id_;
    std::mutex threads_mutex_;  // taken when a thread writes its first line, and by flush
    std::vector<std::unique_ptr<ThreadBuffer>> threads_;
};

}  // namespace voxa_plena::server
