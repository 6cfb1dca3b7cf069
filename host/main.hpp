#pragma once
// Start-up: the launch request, the command table, the windows and exit handling.
#include <functional>
#include <span>
#include <string_view>

#include "cli.hpp"
#include "commands.hpp"
#include "platform/host.hpp"

namespace voxa_plena {

// The twelve commands the pages may invoke.
void register_commands(CommandTable& table, const StartupRequest& startup);

// Shows and focuses the panel when the launch named an account; errors are ignored.
void open_panel_for_launch(AppHandle& app, const StartupRequest& startup);

struct HostExtras {
    platform::HostOptions options;
    // Commands added after the application's own.
    std::function<void(CommandTable&)> add_commands;
};

int run(std::span<const std::string_view> args, const HostExtras& extras = {});

}  // namespace voxa_plena
