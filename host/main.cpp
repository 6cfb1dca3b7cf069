/*
 * Runs the application: prints launch information and exits when the arguments ask for it,
 * otherwise builds the command table (the application's commands, then the extras') and hands it
 * to the platform loop, whose exit hook stops the shared agent and then waits up to two seconds
 * for its reader threads.
 */
#include "main.hpp"

#include <iostream>

#include "app_commands.hpp"
#include "live_agent.hpp"

namespace voxa_plena {

int run(std::span<const std::string_view> args, const HostExtras& extras) {
    if (auto information = launch_information(args)) {
        std::cout << *information << std::flush;
        return 0;
    }
    live_agent::ignore_broken_pipe_signal();
    const StartupRequest startup = StartupRequest::from_args(args);
    CommandTable table;
    register_commands(table, startup);
    if (extras.add_commands) extras.add_commands(table);
    platform::Callbacks callbacks{
        .setup = [&startup](platform::HostHandle& app) { open_panel_for_launch(app, startup); },
        // No agent may outlive the application.
        .on_exit =
            [] {
                (void)live_agent::shutdown(live_agent::shared());
                // Readers and the watcher still use the application until they end.
                (void)live_agent::wait_for_readers(live_agent::shared(), std::chrono::seconds(2));
            },
    };
    auto status = platform::run(table, extras.options, std::move(callbacks));
    // A failure to build the application exits with 1; otherwise the loop's own status becomes the
    // exit code.
    if (!status) {
        std::cerr << "Falha ao abrir a Voxa Plena: " << status.error() << std::endl;
        return 1;
    }
    return status.value();
}

}  // namespace voxa_plena
