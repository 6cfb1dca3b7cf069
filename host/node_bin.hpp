#pragma once
// Where a Node.js runtime for the development agent may be installed.
#include <filesystem>
#include <optional>
#include <vector>

#include "paths.hpp"

namespace voxa_plena::node_bin {

// Every place tried, best first: PATH entries, nvm versions (greatest name first),
// mise shims, ~/.local/bin, then the Homebrew and /usr/local folders.
std::vector<std::filesystem::path> candidates(const paths::EnvLookup& env);

// The first candidate that is an existing regular file (links followed).
std::optional<std::filesystem::path> find_node(const paths::EnvLookup& env);

}  // namespace voxa_plena::node_bin
