#include "access_log.hpp"

#include <cstdio>
#include <ctime>

#include "text_checks.hpp"

namespace voxa_plena::server {
namespace {

constexpr size_t kWriteAt = size_t{32} * 1024;

// Control characters in a path would let a client forge log lines.
std::string printable_path(const std::string& path) {
    std::string out;
    for (char c : path) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') ? '?' : c;
    return out.size() > 200 ? out.substr(0, 200) + "…" : out;
}

}  // namespace

std::string format_access_line(const AccessEntry& entry, std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    std::time_t seconds = system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%FT%T", &utc);
    long long millis = duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000;
    char tail[64];
    std::snprintf(tail, sizeof tail, "\" %d %zu %.1fms\n", entry.status, entry.bytes,
                  duration<double, std::milli>(entry.took).count());
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lldZ ", millis);
    return stamp + std::string(fraction) + entry.remote + " \"" + printable_path(entry.method) + " " +
           printable_path(entry.path) + tail;
}

void AccessLog::write(const AccessEntry& entry) {
    if (!enabled_) return;
    std::string line = format_access_line(entry, std::chrono::system_clock::now());
    std::lock_guard lock(mutex_);
    pending_ += line;
    if (pending_.size() >= kWriteAt) write_out();
}

void AccessLog::flush() {
    std::lock_guard lock(mutex_);
    write_out();
}

void AccessLog::write_out() {
    if (pending_.empty()) return;
    std::fwrite(pending_.data(), 1, pending_.size(), stdout);
    std::fflush(stdout);
    pending_.clear();
}

}  // namespace voxa_plena::server
