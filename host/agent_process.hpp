#pragma once
// The agent as a child process: started with three pipes, polled, killed and reaped.
#include <sys/types.h>

#include <optional>
#include <string>

#include "agent_locator.hpp"
#include "result.hpp"
#include "unique_fd.hpp"

namespace voxa_plena::live_agent {

// How a reaped agent ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
};

// A started agent process. Dropping it neither kills nor reaps it.
class Process {
public:
    explicit Process(pid_t pid) : pid_(pid) {}
    Process(Process&&) = default;
    Process& operator=(Process&&) = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() = default;

    pid_t pid() const { return pid_; }
    // Polls without waiting; an exited process is reaped here.
    bool running();
    // Sends SIGKILL to the agent's process group, which outlives an agent that already
    // exited while anything it started runs. Answers an errno, or 0.
    int kill();
    // Waits for the process to end and reaps it; empty when someone else reaped it.
    std::optional<ExitStatus> reap();

private:
    pid_t pid_;
    bool reaped_ = false;
};

// A new agent and the host's ends of its standard streams.
struct StartedProcess {
    Process child;
    UniqueFd stdin_end;   // written by the host
    UniqueFd stdout_end;  // read by the host
    UniqueFd stderr_end;  // read by the host
    UniqueFd exit_fd;     // a pidfd, readable once the agent has ended (not yet reaped)
};

// Starts the program with piped standard streams; the error is the system's text. The agent
// is killed when the thread that started it ends, so it never outlives a killed host.
Result<StartedProcess> start_process(const Launch& launch);

void kill_and_reap(Process& process);

// "SIGKILL" for 9; the number in words for a signal without a name.
std::string signal_name(int signal);

// A write to a pipe whose reader has gone then fails with EPIPE instead of ending the host.
// Called once at start-up, before any thread exists.
void ignore_broken_pipe_signal();

}  // namespace voxa_plena::live_agent
