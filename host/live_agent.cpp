/*
 * Runs at most one live agent process, kept in a LiveAgent record whose child and stdin are
 * guarded separately. Starting launches the process and then, in order, two reader threads for
 * stdout and stderr, a command outbox on stdin, and a watcher thread; each failing step kills the
 * child. The watcher waits for the exit, reaps the child only while the record still holds it, and
 * lets the readers forward the last lines before emitting the exit event. Whenever both locks are
 * held, child is taken before stdin. Sending writes one trimmed command line; shutdown closes
 * stdin and kills the child.
 */
#include "live_agent.hpp"

#include <poll.h>
#include <system_error>
#include <thread>

#include "text.hpp"

namespace voxa_plena::live_agent {
namespace {

// Replaces an agent that exited by itself; answers whether one still runs.
bool keep_running_agent(LiveAgent& agent, std::optional<Process>& child) {
    // Nothing recorded: a fresh agent must be started.
    if (!child) return false;
    if (child->running()) return true;
    // The record is emptied before the stale process is killed and reaped, and the outbox is
    // dropped, so live_agent_send reports no agent rather than writing to a dead pipe.
    Process stale = std::move(*child);
    child.reset();
    kill_and_reap(stale);
    if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
    return false;
}

// One started agent as its readers and its watcher share it.
struct AgentRun {
    // Raised once the agent ends or the start fails; both readers of this run poll it.
    StopSignal stop;
    // Counts only this run's readers, while agent.readers counts those of every run.
    std::shared_ptr<ReaderCount> readers = std::make_shared<ReaderCount>();
};

// How long the watcher lets the readers forward the agent's last lines before telling the
// pages it ended, so the exit comes after them.
constexpr std::chrono::seconds last_lines_limit{2};

// run is handed back so the caller can raise its stop when a later step fails.
Status start_readers(AppHandle& app, LiveAgent& agent, StartedProcess& started, std::shared_ptr<AgentRun>& run) {
    try {
        run = std::make_shared<AgentRun>();
        // Aliasing constructor: the pointer aims at stop but keeps the whole AgentRun alive while
        // any reader holds it.
        std::shared_ptr<const StopSignal> stop(run, &run->stop);
        start_reader(app, {agent.readers, run->readers}, std::move(started.stdout_end), stop);
        start_reader(app, {agent.readers, run->readers}, std::move(started.stderr_end), stop);
    } catch (const std::system_error& error) {
        // Out of threads: an agent nobody listens to is no use.
        if (run) run->stop.raise();
        kill_and_reap(started.child);
        return fail("falha ao iniciar o agente da live: " + os_error(error.code().value()));
    }
    return Done{};
}

Result<std::unique_ptr<Outbox>> open_outbox(StartedProcess& started) {
    try {
        return std::make_unique<Outbox>(std::move(started.stdin_end));
    } catch (const std::system_error& error) {
        kill_and_reap(started.child);
        return fail("falha ao iniciar o agente da live: " + os_error(error.code().value()));
    }
}

// Called with the child lock held by live_agent_start.
Status keep_stdin(LiveAgent& agent, StartedProcess& started) {
    auto stdin_end = agent.stdin.lock();
    if (stdin_end.poisoned()) {
        // Nobody could ever stop an agent left without a record: end it now.
        kill_and_reap(started.child);
        return fail("canal do agente da live indisponível");
    }
    auto outbox = open_outbox(started);
    if (!outbox) return Error{outbox.error()};
    *stdin_end = std::move(outbox).value();
    return Done{};
}

void wait_until_ended(const UniqueFd& exit_fd) {
    pollfd watched{exit_fd.get(), POLLIN, 0};
    // Retries only on EINTR; any other poll error ends the wait as if the agent had exited.
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {}
}

// The agent ended by itself when the record still holds it: reap it with anything left in its
// group, and close its command pipe, so the next command finds no agent instead of a broken pipe.
std::optional<ExitStatus> reap_if_current(LiveAgent& agent, pid_t pid) {
    auto child = agent.child.lock();
    // A pid mismatch means shutdown or a later start already took the record, so this watcher
    // reaps nothing and emits no exit.
    if (child.poisoned() || !*child || (*child)->pid() != pid) return std::nullopt;
    Process ended = std::move(**child);
    child->reset();
    (void)ended.kill();
    // When reaping fails, the default ExitStatus is used, and the payload then carries null code
    // and signal.
    auto status = ended.reap().value_or(ExitStatus{});
    if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
    return status;
}

// Example: an exit with code 1 gives {"code":1,"signal":null}; a signal adds its number and
// signalName, and code stays null.
nlohmann::json exit_payload(const ExitStatus& status) {
    nlohmann::json payload = {{"code", nullptr}, {"signal", nullptr}};
    if (status.code) payload["code"] = *status.code;
    if (status.signal) {
        payload["signal"] = *status.signal;
        payload["signalName"] = signal_name(*status.signal);
    }
    return payload;
}

void watch_agent(AppHandle& app, LiveAgent& agent, pid_t pid, const UniqueFd& exit_fd, const AgentRun& run) {
    wait_until_ended(exit_fd);
    auto ended = reap_if_current(agent, pid);
    // Raised even when the record no longer held this agent, so its readers always stop.
    run.stop.raise();
    (void)run.readers->wait_until_none(last_lines_limit);
    // A stop or a replacement was asked for: the pages know already.
    if (ended) (void)app.emit(exit_event, exit_payload(*ended));
}

// The watcher is counted in agent.readers too, so wait_for_readers also waits for the exit event
// to be emitted; counted lives in the thread's lambda until it ends.
Status start_watcher(AppHandle& app, LiveAgent& agent, StartedProcess& started, const std::shared_ptr<AgentRun>& run) {
    try {
        auto counted = std::make_shared<CountedReader>(std::vector{agent.readers});
        std::thread([&app, &agent, pid = started.child.pid(), exit_fd = std::move(started.exit_fd), run, counted] {
            watch_agent(app, agent, pid, exit_fd, *run);
        }).detach();
    } catch (const std::system_error& error) {
        run->stop.raise();
        kill_and_reap(started.child);
        // Drops the outbox keep_stdin just installed, since the child it writes to is dead.
        if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
        return fail("falha ao iniciar o agente da live: " + os_error(error.code().value()));
    }
    return Done{};
}

}  // namespace

// Function-local static: one record for the whole process, built on first call.
LiveAgent& shared() {
    static LiveAgent agent;
    return agent;
}

// The child lock is held for the whole start, so concurrent starts run one after another and a
// running agent is kept, not doubled. The record gets the child only after readers, outbox and
// watcher are all in place.
Status live_agent_start(AppHandle& app, LiveAgent& agent, const Places& places) {
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (keep_running_agent(agent, *child)) return Done{};
    auto launch = locate_agent(places);
    if (!launch) return Error{launch.error()};
    auto started = start_process(launch.value());
    if (!started) return fail("falha ao iniciar o agente da live: " + started.error());
    std::shared_ptr<AgentRun> run;
    if (auto reading = start_readers(app, agent, started.value(), run); !reading) return reading;
    if (auto kept = keep_stdin(agent, started.value()); !kept) {
        // The readers already run, so they are told to drain and end.
        run->stop.raise();
        return kept;
    }
    if (auto watching = start_watcher(app, agent, started.value(), run); !watching) return watching;
    *child = std::move(started.value().child);
    return Done{};
}

Status live_agent_send(LiveAgent& agent, std::string_view command) {
    std::string_view trimmed = trim_unicode(command);
    if (trimmed.empty()) return fail("comando vazio; esperado uma linha JSON do protocolo");
    // Only one line per command is accepted: the agent reads its stdin by lines, so a line break
    // inside would split the command.
    if (trimmed.find_first_of("\n\r") != std::string_view::npos) {
        return fail("comando com quebra de linha; esperado uma linha só. Recebido " + quoted_form(trimmed));
    }
    auto stdin_end = agent.stdin.lock();
    if (stdin_end.poisoned()) return fail("canal do agente da live indisponível");
    if (!*stdin_end) return fail("agente da live não está rodando; esperado live_agent_start antes do comando");
    std::string line(trimmed);
    line += '\n';
    return (*stdin_end)->send(std::move(line));
}

Status shutdown(LiveAgent& agent) {
    // Stdin is closed first, in its own scope, before the child lock is taken.
    if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (!*child) return Done{};
    Process process = std::move(**child);
    // Emptying the record before the kill makes the watcher's reap_if_current find nothing, so no
    // exit event follows a requested stop.
    child->reset();
    if (int error = process.kill(); error != 0) return fail("falha ao encerrar o agente da live: " + os_error(error));
    // The reap result is ignored; once the kill succeeded, the answer is Done.
    process.reap();
    return Done{};
}

bool wait_for_readers(LiveAgent& agent, std::chrono::milliseconds limit) {
    // Covers the readers and watchers of every run, not only the current agent's.
    return agent.readers->wait_until_none(limit);
}

}  // namespace voxa_plena::live_agent
