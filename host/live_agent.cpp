#include "live_agent.hpp"

#include <system_error>

#include "text.hpp"

namespace voxa_plena::live_agent {
namespace {

// Replaces an agent that exited by itself; answers whether one still runs.
bool keep_running_agent(LiveAgent& agent, std::optional<Process>& child) {
    if (!child) return false;
    if (child->running()) return true;
    Process stale = std::move(*child);
    child.reset();
    kill_and_reap(stale);
    if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
    return false;
}

Status start_readers(AppHandle& app, LiveAgent& agent, StartedProcess& started) {
    try {
        start_reader(app, agent.readers, std::move(started.stdout_end));
        start_reader(app, agent.readers, std::move(started.stderr_end));
    } catch (const std::system_error& error) {
        // Out of threads: an agent nobody listens to is no use.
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

}  // namespace

LiveAgent& shared() {
    static LiveAgent agent;
    return agent;
}

Status live_agent_start(AppHandle& app, LiveAgent& agent, const Places& places) {
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (keep_running_agent(agent, *child)) return Done{};
    auto launch = locate_agent(places);
    if (!launch) return Error{launch.error()};
    auto started = start_process(launch.value());
    if (!started) return fail("falha ao iniciar o agente da live: " + started.error());
    if (auto reading = start_readers(app, agent, started.value()); !reading) return reading;
    if (auto kept = keep_stdin(agent, started.value()); !kept) return kept;
    *child = std::move(started.value().child);
    return Done{};
}

Status live_agent_send(LiveAgent& agent, std::string_view command) {
    std::string_view trimmed = trim_unicode(command);
    if (trimmed.empty()) return fail("comando vazio; esperado uma linha JSON do protocolo");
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
    if (auto stdin_end = agent.stdin.lock(); !stdin_end.poisoned()) stdin_end->reset();
    auto child = agent.child.lock();
    if (child.poisoned()) return fail("estado do agente da live indisponível");
    if (!*child) return Done{};
    Process process = std::move(**child);
    child->reset();
    if (int error = process.kill(); error != 0) return fail("falha ao encerrar o agente da live: " + os_error(error));
    process.reap();
    return Done{};
}

bool wait_for_readers(LiveAgent& agent, std::chrono::milliseconds limit) {
    return agent.readers->wait_until_none(limit);
}

}  // namespace voxa_plena::live_agent
