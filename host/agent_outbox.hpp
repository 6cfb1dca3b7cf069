#pragma once
// The agent's command pipe, written without ever blocking the caller: what the pipe cannot
// take at once waits in a bounded queue that a writer thread of its own drains.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "result.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::live_agent {

inline constexpr std::string_view not_reading_error = "o agente da live não está lendo os comandos";

// Room for thousands of protocol commands beyond the pipe's own buffer.
inline constexpr size_t outbox_limit = size_t{256} * 1024;

class Outbox {
public:
    // Throws std::system_error when no writer thread can be started.
    explicit Outbox(UniqueFd pipe, size_t limit = outbox_limit);
    // Stops the writer at once, dropping what the agent never read, and closes the pipe.
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;
    Outbox(Outbox&&) = delete;
    Outbox& operator=(Outbox&&) = delete;

    // Writes what the pipe takes now and queues the rest. Fails with not_reading_error when
    // the agent left more than `limit` bytes unread, or with "falha ao enviar o comando: "
    // and the system's text once the pipe broke (the agent exited).
    Status send(std::string bytes);

private:
    void run();
    void flush();
    void wake() const;

    UniqueFd pipe_;
    UniqueFd wake_;  // an eventfd that interrupts the writer's wait
    size_t limit_;
    std::mutex mutex_;
    std::deque<std::string> queue_;
    size_t queued_bytes_ = 0;
    int error_ = 0;  // errno of the write that broke the pipe
    bool closing_ = false;
    std::thread writer_;
};

}  // namespace voxa_plena::live_agent
