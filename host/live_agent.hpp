#pragma once
// Supervises the live agent: finds it, starts it with piped standard streams, forwards
// every line it prints to the pages as "live:event" and writes the pages' commands to it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"
#include "paths.hpp"

namespace voxa_plena::live_agent {

inline constexpr std::string_view packaged_agent = "voxa-live-agent";
inline constexpr std::string_view line_event = "live:event";

// A value behind a mutex that remembers when a holder left by an exception, so later
// callers can refuse instead of trusting half-changed state.
template <class T>
class Guarded {
public:
    class Access {
    public:
        explicit Access(Guarded& owner) : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Access() {
            if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

        bool poisoned() const { return owner_.poisoned_; }
        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }

    private:
        Guarded& owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Access lock() { return Access(*this); }

private:
    std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// A started agent process. Dropping it neither kills nor waits for it.
class Process {
public:
    explicit Process(pid_t pid) : pid_(pid) {}
    Process(Process&&) = default;
    Process& operator=(Process&&) = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Polls without waiting; an exited process is reaped here.
    bool running();
    // Sends SIGKILL; an already reaped process is left alone. Answers an errno, or 0.
    int kill();
    // Reaps the process, waiting for it to end.
    void wait();

private:
    pid_t pid_;
    bool reaped_ = false;
};

// Counts the reader threads still forwarding lines.
struct ReaderTally {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// The agent record shared by every window's commands and the exit hook. Lock order:
// `child`, then `stdin`; no path takes `child` while holding `stdin`.
struct LiveAgent {
    Guarded<std::optional<Process>> child;
    Guarded<Fd> stdin;
    std::shared_ptr<ReaderTally> readers = std::make_shared<ReaderTally>();
};

// The one agent of this process.
LiveAgent& shared();

// Where the agent may be found.
struct Places {
    std::optional<std::filesystem::path> executable;  // the host's own program
    std::filesystem::path dev_script;                 // bridge/agent.mjs of the source tree
    paths::EnvLookup env;
};

Places default_places();

// How to start the agent that was found.
struct Launch {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program itself
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; none: the host's own
    std::optional<std::filesystem::path> working_dir;     // none: the host's own

    bool operator==(const Launch&) const = default;
};

// The packaged agent beside the executable, else the development script run by Node.js.
Result<Launch> locate_agent(const Places& places);

// Starts the agent unless one is running; an agent that exited by itself is replaced.
Status live_agent_start(AppHandle& app, LiveAgent& agent, const Places& places = default_places());

// Writes one trimmed command line to the agent's standard input.
Status live_agent_send(LiveAgent& agent, std::string_view command);

// Closes the agent's input, kills it and reaps it; succeeds when none runs.
Status shutdown(LiveAgent& agent);

// Waits until every reader thread has forwarded its stream's last line; false on time-out.
bool wait_for_readers(LiveAgent& agent, std::chrono::milliseconds limit);

}  // namespace voxa_plena::live_agent
