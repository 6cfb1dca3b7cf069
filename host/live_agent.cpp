#include "live_agent.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "node_bin.hpp"
#include "text.hpp"

extern char** environ;

namespace voxa_plena::live_agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t read_buffer_size = 8192;

std::string shown(const fs::path& path) { return lossy_utf8(path.native()); }

// ---- locating the agent

bool any_entry(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> environment_with_path(const fs::path& runtime_dir, const char* host_path) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) != 0) out.emplace_back(*entry);
    }
    out.push_back("PATH=" + runtime_dir.native() + ":" + (host_path ? host_path : ""));
    return out;
}

Result<Launch> development_launch(const Places& places) {
    auto node = node_bin::find_node(places.env);
    if (!node) return fail("Node 22 não encontrado no PATH, nvm ou Homebrew. Instale o Node 22 e tente de novo.");
    Launch launch{*node, {places.dev_script.native()}, environment_with_path(node->parent_path(), places.env("PATH")),
                  std::nullopt};
    fs::path root = places.dev_script.parent_path().parent_path();
    std::error_code error;
    if (!root.empty() && fs::is_directory(root, error)) launch.working_dir = root;
    return launch;
}

// ---- process plumbing

class Pipe {
public:
    Fd read_end;
    Fd write_end;

    static Result<Pipe> open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
        Pipe pipe;
        pipe.read_end = Fd(fds[0]);
        pipe.write_end = Fd(fds[1]);
        return pipe;
    }
};

struct Spawned {
    Process process;
    Fd input;   // write end of the agent's standard input
    Fd output;  // read end of its standard output
    Fd errors;  // read end of its standard error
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

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The agent gets default signal handling and an empty mask whatever the host uses,
// and none of the host's other descriptors.
Result<Spawned> spawn(const Launch& launch) {
    auto input = Pipe::open();
    if (!input) return Error{input.error()};
    auto output = Pipe::open();
    if (!output) return Error{output.error()};
    auto errors = Pipe::open();
    if (!errors) return Error{errors.error()};

    SpawnSettings settings;
    posix_spawn_file_actions_adddup2(&settings.actions, input.value().read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, output.value().write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, errors.value().write_end.get(), STDERR_FILENO);
    if (launch.working_dir) posix_spawn_file_actions_addchdir_np(&settings.actions, launch.working_dir->c_str());
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_texts{launch.program.native()};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<std::string> env_texts = launch.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = c_strings(env_texts);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, launch.program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                           launch.environment ? envp.data() : environ);
    if (rc != 0) return fail(os_error(rc));
    return Spawned{Process(pid), std::move(input.value().write_end), std::move(output.value().read_end),
                   std::move(errors.value().read_end)};
}

// Writes every byte; a closed pipe answers EPIPE instead of killing the host with SIGPIPE.
int write_all(int fd, std::string_view bytes) {
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    int error = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec no_wait{};
        while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// ---- forwarding lines

void emit_line(AppHandle& app, std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is not UTF-8 still reaches the pages, its bad bytes replaced, so one
    // garbled line never silences the rest of the stream.
    (void)app.emit(line_event, json(lossy_utf8(line)));
    line.clear();
}

void forward_lines(AppHandle& app, Fd stream) {
    std::string line;
    char buffer[read_buffer_size];
    for (;;) {
        ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        const char* start = buffer;
        const char* end = buffer + n;
        while (const void* found = std::memchr(start, '\n', static_cast<size_t>(end - start))) {
            const char* newline = static_cast<const char*>(found);
            line.append(start, newline);
            emit_line(app, line);
            start = newline + 1;
        }
        line.append(start, end);
    }
    if (!line.empty()) emit_line(app, line);
}

class ReaderCount {
public:
    explicit ReaderCount(std::shared_ptr<ReaderTally> tally) : tally_(std::move(tally)) {
        std::lock_guard lock(tally_->mutex);
        ++tally_->running;
    }
    ~ReaderCount() {
        std::lock_guard lock(tally_->mutex);
        --tally_->running;
        tally_->changed.notify_all();
    }
    ReaderCount(const ReaderCount&) = delete;
    ReaderCount& operator=(const ReaderCount&) = delete;

private:
    std::shared_ptr<ReaderTally> tally_;
};

void start_reader(AppHandle& app, LiveAgent& agent, Fd stream) {
    auto count = std::make_shared<ReaderCount>(agent.readers);
    std::thread([&app, count, stream = std::move(stream)]() mutable { forward_lines(app, std::move(stream)); })
        .detach();
}

void kill_and_reap(Process& process) {
    (void)process.kill();
    process.wait();
}

}  // namespace

// ---- Fd and Process

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Process::running() {
    if (reaped_) return false;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return true;
    // Exited (now reaped) or unknown to the system: either way it no longer runs.
    reaped_ = true;
    return false;
}

int Process::kill() {
    if (reaped_) return 0;
    return ::kill(pid_, SIGKILL) == 0 ? 0 : errno;
}

void Process::wait() {
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

// ---- the module

LiveAgent& shared() {
    static LiveAgent agent;
    return agent;
}

Places default_places() {
    Places places;
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) places.executable = self;
    places.dev_script = (fs::path(VOXA_HOST_SOURCE_DIR) / ".." / "bridge" / "agent.mjs").lexically_normal();
    places.env = [](const char* name) { return std::getenv(name); };
    return places;
}

Result<Launch> locate_agent(const Places& places) {
    if (places.executable && places.executable->has_parent_path()) {
        fs::path packaged = places.executable->parent_path() / packaged_agent;
        if (any_entry(packaged)) return Launch{packaged, {}, std::nullopt, std::nullopt};
    }
    if (any_entry(places.dev_script)) return development_launch(places);
    return fail("agente da live não encontrado: nem " + std::string(packaged_agent) + " ao lado do executável nem " +
                shown(places.dev_script));
}

Status live_agent_start(AppHandle& app, LiveAgent& agent, const Places& places) {
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (*child) {
        if ((*child)->running()) return Done{};
        Process stale = std::move(**child);
        child->reset();
        kill_and_reap(stale);
        if (auto pipe = agent.stdin.lock(); !pipe.poisoned()) pipe->reset();
    }
    auto launch = locate_agent(places);
    if (!launch) return Error{launch.error()};
    auto spawned = spawn(launch.value());
    if (!spawned) return fail("falha ao iniciar o agente da live: " + spawned.error());
    Spawned& started = spawned.value();
    try {
        start_reader(app, agent, std::move(started.output));
        start_reader(app, agent, std::move(started.errors));
    } catch (const std::system_error& error) {
        // Out of threads: an agent nobody listens to is no use.
        kill_and_reap(started.process);
        return fail("falha ao iniciar o agente da live: " + os_error(error.code().value()));
    }
    {
        auto pipe = agent.stdin.lock();
        if (pipe.poisoned()) {
            // Nobody could ever stop an agent left without a record: end it now.
            kill_and_reap(started.process);
            return fail("canal do agente da live indisponível");
        }
        *pipe = std::move(started.input);
    }
    *child = std::move(started.process);
    return Done{};
}

Status live_agent_send(LiveAgent& agent, std::string_view command) {
    std::string_view trimmed = trim_unicode(command);
    if (trimmed.empty()) return fail("comando vazio; esperado uma linha JSON do protocolo");
    if (trimmed.find_first_of("\n\r") != std::string_view::npos) {
        return fail("comando com quebra de linha; esperado uma linha só. Recebido " + quoted_form(trimmed));
    }
    auto pipe = agent.stdin.lock();
    if (pipe.poisoned()) return fail("canal do agente da live indisponível");
    if (!pipe->valid()) return fail("agente da live não está rodando; esperado live_agent_start antes do comando");
    std::string line(trimmed);
    line += '\n';
    if (int error = write_all(pipe->get(), line); error != 0) return fail("falha ao enviar o comando: " + os_error(error));
    return Done{};
}

Status shutdown(LiveAgent& agent) {
    if (auto pipe = agent.stdin.lock(); !pipe.poisoned()) pipe->reset();
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (!*child) return Done{};
    Process process = std::move(**child);
    child->reset();
    if (int error = process.kill(); error != 0) return fail("falha ao encerrar o agente da live: " + os_error(error));
    process.wait();
    return Done{};
}

bool wait_for_readers(LiveAgent& agent, std::chrono::milliseconds limit) {
    std::unique_lock lock(agent.readers->mutex);
    return agent.readers->changed.wait_for(lock, limit, [&] { return agent.readers->running == 0; });
}

}  // namespace voxa_plena::live_agent
