#pragma once
// The application's own commands and what the launch handle asks of the windows.
#include "cli.hpp"
#include "commands.hpp"

namespace voxa_plena {

// The commands the pages may invoke.
void register_commands(CommandTable& table, const StartupRequest& startup);

// Shows and focuses the panel when the launch named an account; errors are ignored.
void open_panel_for_launch(AppHandle& app, const StartupRequest& startup);

}  // namespace voxa_plena
