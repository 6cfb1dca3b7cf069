#pragma once
// Supervises the live agent: starts it with piped standard streams, forwards every line
// it prints to the pages and writes the pages' commands to it.
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "agent_locator.hpp"
#include "agent_outbox.hpp"
#include "agent_process.hpp"
#include "app_handle.hpp"
#include "guarded.hpp"
#include "line_forwarder.hpp"

namespace voxa_plena::live_agent {

// The agent record shared by every window's commands and the exit hook. Lock order:
// `child`, then `stdin`; no path takes `child` while holding `stdin`.
struct LiveAgent {
    Guarded<std::optional<Process>> child;
    Guarded<std::unique_ptr<Outbox>> stdin;  // the agent's standard input
    std::shared_ptr<ReaderCount> readers = std::make_shared<ReaderCount>();
};

// Sent to every page when the agent ended by itself (not by a stop or a replacement), after
// its last lines: {"code": exit code or null, "signal": number or null, "signalName"}.
inline constexpr std::string_view exit_event = "agent:exited";

// The one agent of this process.
LiveAgent& shared();

// Starts the agent unless one is running; an agent that exited by itself is replaced.
Status live_agent_start(AppHandle& app, LiveAgent& agent, const Places& places = default_places());

// Writes one trimmed command line to the agent's standard input without ever blocking.
Status live_agent_send(LiveAgent& agent, std::string_view command);

// Closes the agent's input, kills it and reaps it; succeeds when none runs.
Status shutdown(LiveAgent& agent);

// Waits until every reader thread has forwarded its stream's last line; false on time-out.
bool wait_for_readers(LiveAgent& agent, std::chrono::milliseconds limit);

}  // namespace voxa_plena::live_agent
