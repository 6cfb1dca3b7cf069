#pragma once
// The launch request: an optional account handle given on the command line.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voxa_plena {

// A TikTok handle without "@" (2 to 24 ASCII letters, digits, "." or "_"), or nullopt.
std::optional<std::string> clean_handle(std::string_view candidate);

struct StartupRequest {
    std::optional<std::string> account;

    // The first "--account=<handle>" or "--account <handle>" that cleans to a handle wins; every
    // argument is examined, the program's path included.
    static StartupRequest from_args(std::span<const std::string_view> args);
};

// The help or the version text when the arguments after the program's path ask for one.
std::optional<std::string> launch_information(std::span<const std::string_view> args);

}  // namespace voxa_plena
