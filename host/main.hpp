#pragma once
// Start-up: the launch request, the command table, the windows and exit handling.
#include <functional>
#include <span>
#include <string_view>

#include "commands.hpp"
#include "platform/host.hpp"

namespace voxa_plena {

struct HostExtras {
    platform::HostOptions options;
    // Commands added after the application's own.
    std::function<void(CommandTable&)> add_commands;
};

int run(std::span<const std::string_view> args, const HostExtras& extras = {});

}  // namespace voxa_plena
