/*
 * send writes straight to the non-blocking pipe while nothing is queued, which keeps commands in
 * order. Anything left over goes to a deque that the writer thread drains whenever poll reports
 * the pipe writable. The eventfd wakes that thread when new bytes are queued and at destruction.
 * mutex_ guards the queue, its byte count and the pipe error. Once a write fails, that errno
 * sticks and every later send fails with it.
 */
#include "agent_outbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "text.hpp"

namespace voxa_plena::live_agent {
namespace {

// Writes what the pipe takes without waiting: the count written, or the errno of a failure.
struct Written {
    size_t count = 0;
    int error = 0;
};

Written write_some(int fd, std::string_view bytes) {
    for (;;) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A partial write returns its count. EAGAIN means the pipe is full, which counts as zero
        // bytes written with no error.
        if (n >= 0) return {static_cast<size_t>(n), 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {};
        return {0, errno};
    }
}

void set_non_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

Error broken(int error) { return fail("falha ao enviar o comando: " + os_error(error)); }

}  // namespace

Outbox::Outbox(UniqueFd pipe, size_t limit)
    : pipe_(std::move(pipe)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), limit_(limit) {
    // The eventfd must exist before the thread starts, because run polls it. The pipe is made
    // non-blocking so that neither send nor flush ever waits on it.
    if (!wake_.valid()) throw std::system_error(errno, std::generic_category());
    set_non_blocking(pipe_.get());
    writer_ = std::thread([this] { run(); });
}

Outbox::~Outbox() {
    {
        std::lock_guard lock(mutex_);
        // closing_ is set under the lock and wake then ends the thread's poll, so run returns and
        // join finishes before any member is destroyed.
        closing_ = true;
    }
    wake();
    writer_.join();
}

Status Outbox::send(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return broken(error_);
    // The limit applies only when something is already queued, so a single large send to an empty
    // queue is always accepted. Example: with a 256 KiB limit and 200 KiB queued, a 100 KiB send
    // is refused.
    if (!queue_.empty() && queued_bytes_ + bytes.size() > limit_) return fail(std::string(not_reading_error));
    if (queue_.empty()) {
        Written written = write_some(pipe_.get(), bytes);
        if (written.error != 0) {
            error_ = written.error;
            return broken(error_);
        }
        bytes.erase(0, written.count);
        if (bytes.empty()) return Done{};
    }
    // The rest of a line already begun is always kept, so the agent never reads half a command.
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    wake();
    return Done{};
}

void Outbox::run() {
    for (;;) {
        bool want_write = false;
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            want_write = error_ == 0 && !queue_.empty();
        }
        // An fd of -1 is left out: a broken pipe would otherwise report itself forever.
        pollfd waits[2] = {{wake_.get(), POLLIN, 0}, {want_write ? pipe_.get() : -1, POLLOUT, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        // Reading the eventfd resets its counter, so the next poll does not return at once.
        if (waits[0].revents != 0) (void)::read(wake_.get(), &count, sizeof count);
        if (waits[1].revents != 0) flush();
    }
}

void Outbox::flush() {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        std::string& front = queue_.front();
        Written written = write_some(pipe_.get(), front);
        if (written.error != 0) {
            error_ = written.error;
            // On failure the unsent bytes are dropped, and the stored error answers every later
            // send.
            queue_.clear();
            queued_bytes_ = 0;
            return;
        }
        front.erase(0, written.count);
        queued_bytes_ -= written.count;
        // A partial write means the pipe is full again, so flush stops and waits for the next
        // POLLOUT.
        if (!front.empty()) return;
        queue_.pop_front();
    }
}

void Outbox::wake() const {
    std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
}

}  // namespace voxa_plena::live_agent
