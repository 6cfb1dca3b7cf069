#include "agent_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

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

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    SpawnSettings(SpawnSettings&&) = delete;
    SpawnSettings& operator=(SpawnSettings&&) = delete;

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The agent gets default signal handling (SIGPIPE included, which the host ignores) and
// an empty mask, none of the host's other descriptors, and a process group of its own, so
// whatever it starts is killed with it.
void set_up_child(SpawnSettings& settings, const Pipe& input, const Pipe& output, const Pipe& errors,
                  const Launch& launch) {
    posix_spawn_file_actions_adddup2(&settings.actions, input.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, output.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, errors.write_end.get(), STDERR_FILENO);
    if (launch.working_dir) posix_spawn_file_actions_addchdir_np(&settings.actions, launch.working_dir->c_str());
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setpgroup(&settings.attributes, 0);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

Result<pid_t> spawn(const SpawnSettings& settings, const Launch& launch) {
    std::vector<std::string> argv_texts{launch.program.native()};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<std::string> env_texts = launch.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = c_strings(env_texts);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, launch.program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                           launch.environment ? envp.data() : environ);
    if (rc != 0) return fail(os_error(rc));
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

void Process::reap() {
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    reaped_ = true;
}

Result<StartedProcess> start_process(const Launch& launch) {
    auto input = Pipe::open();
    if (!input) return Error{input.error()};
    auto output = Pipe::open();
    if (!output) return Error{output.error()};
    auto errors = Pipe::open();
    if (!errors) return Error{errors.error()};
    SpawnSettings settings;
    set_up_child(settings, input.value(), output.value(), errors.value(), launch);
    auto pid = spawn(settings, launch);
    if (!pid) return Error{pid.error()};
    return StartedProcess{Process(pid.value()), std::move(input.value().write_end), std::move(output.value().read_end),
                          std::move(errors.value().read_end)};
}

void kill_and_reap(Process& process) {
    (void)process.kill();
    process.reap();
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace voxa_plena::live_agent
