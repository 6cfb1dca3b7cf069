#include "agent_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "text.hpp"

extern char** environ;

namespace voxa_plena::live_agent {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;

    static Result<Pipe> open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
        return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    }
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Everything the child needs, built before the fork: between fork and exec only
// async-signal-safe calls are allowed.
struct ChildPlan {
    std::vector<std::string> argv_texts;
    std::vector<std::string> env_texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* program = nullptr;
    const char* working_dir = nullptr;
    pid_t parent = 0;
    int input = -1;
    int output = -1;
    int errors = -1;
    int report = -1;  // write end of the pipe that carries exec's errno back
};

[[noreturn]] void child_fail(const ChildPlan& plan) {
    int error = errno;
    ssize_t ignored = ::write(plan.report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The agent gets default signal handling (SIGPIPE included, which the host ignores) and an
// empty mask, none of the host's other descriptors, a process group of its own so whatever
// it starts is killed with it, and SIGKILL when the host dies, even by SIGKILL.
[[noreturn]] void become_agent(const ChildPlan& plan) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) ::_exit(127);  // the host died before the line above
    ::setpgid(0, 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 ||
        ::dup2(plan.errors, STDERR_FILENO) < 0)
        child_fail(plan);
    if (plan.working_dir && ::chdir(plan.working_dir) != 0) child_fail(plan);
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.program, plan.argv.data(), plan.envp.data());
    child_fail(plan);
}

// Answers the errno the child reported before exec, or 0 once exec closed the pipe.
int exec_error(UniqueFd report) {
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

Result<pid_t> spawn(ChildPlan& plan, UniqueFd report_read, UniqueFd report_write) {
    plan.report = report_write.get();
    pid_t pid = ::fork();
    if (pid < 0) return fail(os_error(errno));
    if (pid == 0) become_agent(plan);
    report_write.reset();
    if (int error = exec_error(std::move(report_read)); error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return fail(os_error(error));
    }
    return pid;
}

}  // namespace

bool Process::running() {
    if (reaped_) return false;
    int status = 0;
    pid_t rc = 0;
    do {
        rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return true;
    // Exited (now reaped) or unknown to the system: either way it no longer runs.
    reaped_ = true;
    return false;
}

int Process::kill() {
    // The whole group: processes the agent started may outlive it and hold its pipes open.
    int error = ::kill(-pid_, SIGKILL) == 0 ? 0 : errno;
    return reaped_ || error == ESRCH ? 0 : error;
}

std::optional<ExitStatus> Process::reap() {
    if (reaped_) return std::nullopt;
    int status = 0;
    pid_t rc = 0;
    do {
        rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    reaped_ = true;
    if (rc != pid_) return std::nullopt;
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), std::nullopt};
    if (WIFSIGNALED(status)) return ExitStatus{std::nullopt, WTERMSIG(status)};
    return ExitStatus{};
}

Result<StartedProcess> start_process(const Launch& launch) {
    auto input = Pipe::open();
    if (!input) return Error{input.error()};
    auto output = Pipe::open();
    if (!output) return Error{output.error()};
    auto errors = Pipe::open();
    if (!errors) return Error{errors.error()};
    auto report = Pipe::open();
    if (!report) return Error{report.error()};

    ChildPlan plan;
    plan.argv_texts.push_back(launch.program.native());
    plan.argv_texts.insert(plan.argv_texts.end(), launch.args.begin(), launch.args.end());
    plan.argv = c_strings(plan.argv_texts);
    if (launch.environment) {
        plan.env_texts = *launch.environment;
        plan.envp = c_strings(plan.env_texts);
    } else {
        for (char** entry = environ; entry && *entry; ++entry) plan.envp.push_back(*entry);
        plan.envp.push_back(nullptr);
    }
    plan.program = launch.program.c_str();
    plan.working_dir = launch.working_dir ? launch.working_dir->c_str() : nullptr;
    plan.parent = ::getpid();
    plan.input = input.value().read_end.get();
    plan.output = output.value().write_end.get();
    plan.errors = errors.value().write_end.get();

    auto pid = spawn(plan, std::move(report.value().read_end), std::move(report.value().write_end));
    if (!pid) return Error{pid.error()};
    Process child(pid.value());
    UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid.value(), 0)));
    if (!exit_fd.valid()) {
        int error = errno;
        kill_and_reap(child);
        return fail(os_error(error));
    }
    return StartedProcess{std::move(child), std::move(input.value().write_end), std::move(output.value().read_end),
                          std::move(errors.value().read_end), std::move(exit_fd)};
}

void kill_and_reap(Process& process) {
    (void)process.kill();
    (void)process.reap();
}

std::string signal_name(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "sinal " + std::to_string(signal);
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace voxa_plena::live_agent
