/*
 * Builds one access line per request: timestamp, remote, quoted method and path, status, bytes and
 * milliseconds taken. AccessLog keeps one buffer per writing thread, found through a thread_local
 * cache. A buffer goes to stdout when it reaches 32 KiB, on flush_thread, on flush, and on
 * destruction.
 */
#include "access_log.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <thread>

namespace voxa_plena::server {
namespace {

// The buffer is sent at 32768 bytes. The reserve in mine() adds 512 so that one more line usually
// fits without reallocating.
constexpr size_t kWriteAt = size_t{32} * 1024;
// Method and path are cut to 200 bytes, and an ellipsis marks the cut.
constexpr size_t kPathShown = 200;

// Gives each AccessLog its own id for the thread_local cache in mine(). Ids start at 1 and are
// never reused, so the cache's initial 0, or the id of a destroyed log, never matches a live log.
std::atomic<std::uint64_t> next_log_id{1};

// Control characters in a path would let a client forge log lines.
void append_printable(std::string& out, std::string_view text) {
    size_t shown = std::min(text.size(), kPathShown);
    for (char c : text.substr(0, shown)) {
        // A double quote also becomes '?', so a path cannot close the quoted field early. Bytes
        // from 0x80 upward pass through unchanged.
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') ? '?' : c;
    }
    if (text.size() > kPathShown) out += "…";
}

template <typename Number>
void append_number(std::string& out, Number value) {
    // 24 bytes fits any 64-bit decimal with its sign. to_chars writes no terminator, so the
    // returned pointer marks the end.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void write_out(std::string& pending) {
    if (pending.empty()) return;
    // One call per buffer of whole lines: stdio's own lock keeps threads' buffers apart.
    std::fwrite(pending.data(), 1, pending.size(), stdout);
    std::fflush(stdout);
    pending.clear();
}

}  // namespace

// Only the fraction and the trailing "Z " are rewritten on each call. For example, millis
// 1700000000123 gives second 1700000000 and fraction 123, so ".123Z " follows the 19-character
// "%FT%T" text, for a view of 25 characters. That view points into this object and changes on the
// next call.
std::string_view AccessStamp::at(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    long long millis = duration_cast<milliseconds>(at.time_since_epoch()).count();
    long long second = millis / 1000;
    if (second != second_) {
        std::time_t seconds = static_cast<std::time_t>(second);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        size_ = std::strftime(text_, sizeof text_, "%FT%T", &utc);
        second_ = second;
    }
    int fraction = static_cast<int>(millis % 1000);
    char* tail = text_ + size_;
    tail[0] = '.';
    tail[1] = static_cast<char>('0' + fraction / 100);
    tail[2] = static_cast<char>('0' + fraction / 10 % 10);
    tail[3] = static_cast<char>('0' + fraction % 10);
    tail[4] = 'Z';
    tail[5] = ' ';
    return {text_, size_ + 6};
}

// The stamp already ends in a space. Remote is appended without filtering. The time taken is shown
// with one decimal, so 2.345 ms becomes "2.3ms".
void append_access_line(std::string& out, const AccessEntry& entry, std::string_view stamp) {
    out += stamp;
    out += entry.remote;
    out += " \"";
    append_printable(out, entry.method);
    out += ' ';
    append_printable(out, entry.path);
    out += "\" ";
    append_number(out, entry.status);
    out += ' ';
    append_number(out, entry.bytes);
    out += ' ';
    char took[32];
    double millis = std::chrono::duration<double, std::milli>(entry.took).count();
    out.append(took, std::to_chars(took, took + sizeof took, millis, std::chars_format::fixed, 1).ptr);
    out += "ms\n";
}

std::string format_access_line(const AccessEntry& entry, std::chrono::system_clock::time_point at) {
    // A fresh stamp means every call formats the full date.
    AccessStamp stamp;
    std::string line;
    append_access_line(line, entry, stamp.at(at));
    return line;
}

// Owned by one writing thread; read by others only through flush, once writing is over.
struct AccessLog::ThreadBuffer {
    std::thread::id owner;
    AccessStamp stamp;
    std::string pending;
};

AccessLog::AccessLog(bool enabled) : enabled_(enabled), id_(next_log_id++) {}

AccessLog::~AccessLog() { flush(); }

// The cache holds one buffer per thread for the log it used last, so a thread switching between
// logs takes the mutex on each switch. Buffers sit behind unique_ptr, so cached pointers survive
// growth of threads_.
AccessLog::ThreadBuffer& AccessLog::mine() {
    thread_local std::uint64_t cached_log = 0;
    thread_local ThreadBuffer* cached = nullptr;
    if (cached != nullptr && cached_log == id_) return *cached;
    std::lock_guard lock(threads_mutex_);
    auto self = std::this_thread::get_id();
    // A thread coming back after using another log finds its existing buffer instead of adding a
    // second one.
    auto found = std::find_if(threads_.begin(), threads_.end(), [self](auto& buffer) { return buffer->owner == self; });
    if (found == threads_.end()) {
        threads_.push_back(std::make_unique<ThreadBuffer>());
        threads_.back()->owner = self;
        threads_.back()->pending.reserve(kWriteAt + 512);
        found = threads_.end() - 1;
    }
    cached_log = id_;
    cached = found->get();
    return *cached;
}

void AccessLog::write(const AccessEntry& entry) {
    // A disabled log returns before mine(), so it never creates buffers. flush_thread checks for
    // the same reason.
    if (!enabled_) return;
    ThreadBuffer& buffer = mine();
    append_access_line(buffer.pending, entry, buffer.stamp.at(std::chrono::system_clock::now()));
    if (buffer.pending.size() >= kWriteAt) write_out(buffer.pending);
}

void AccessLog::flush_thread() {
    if (enabled_) write_out(mine().pending);
}

void AccessLog::flush() {
    // flush holds threads_mutex_ while writing but does not stop owners from appending, hence the
    // rule that no thread may still be writing.
    std::lock_guard lock(threads_mutex_);
    for (auto& buffer : threads_) write_out(buffer->pending);
}

}  // namespace voxa_plena::server
