#pragma once
// Where the live agent is found and how it is started: the packaged program beside the
// host, else the development script run by a Node.js runtime.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths.hpp"
#include "result.hpp"

namespace voxa_plena::live_agent {

inline constexpr std::string_view packaged_agent = "voxa-live-agent";

// Where the agent may be found.
struct Places {
    std::optional<std::filesystem::path> executable;  // the host's own program
    std::filesystem::path dev_script;                 // bridge/agent.mjs of the source tree
    paths::EnvLookup env;
};

Places default_places();

// How to start the agent that was found.
struct Launch {
    std::filesystem::path program;
    std::vector<std::string> args;                        // after the program itself
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; none: the host's own
    std::optional<std::filesystem::path> working_dir;     // none: the host's own

    bool operator==(const Launch&) const = default;
};

// The packaged agent beside the executable, else the development script run by Node.js.
Result<Launch> locate_agent(const Places& places);

}  // namespace voxa_plena::live_agent
