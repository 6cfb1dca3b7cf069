/*
 * Decides how the live agent is started. A packaged program beside the host's executable wins and
 * runs with the host's own environment and folder. Otherwise a Node.js found by node_bin runs the
 * development script, with Node's folder put first on PATH and the source root used as the working
 * folder when it exists. default_places fills the lookup from /proc/self/exe, the build's source
 * directory and getenv.
 */
#include "agent_locator.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "node_bin.hpp"
#include "text.hpp"

extern char** environ;

namespace voxa_plena::live_agent {
namespace {

namespace fs = std::filesystem;

bool any_entry(const fs::path& path) {
    std::error_code error;
    // symlink_status lets a dangling link count as present, while an error from the lookup counts
    // as absent.
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> environment_with_path(const fs::path& runtime_dir, const char* host_path) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        // Every PATH entry is dropped before the new one is added, so the child gets exactly one
        // PATH.
        if (std::strncmp(*entry, "PATH=", 5) != 0) out.emplace_back(*entry);
    }
    out.push_back("PATH=" + runtime_dir.native() + ":" + (host_path ? host_path : ""));
    return out;
}

Result<Launch> development_launch(const Places& places) {
    auto node = node_bin::find_node(places.env);
    if (!node) return fail("Node 22 não encontrado no PATH, nvm ou Homebrew. Instale o Node 22 e tente de novo.");
    Launch launch{*node,
                  {places.dev_script.native()},
                  environment_with_path(node->parent_path(), places.env("PATH")),
                  std::nullopt};
    // The script sits at <root>/bridge/agent.mjs, so two parents up is the source root.
    fs::path root = places.dev_script.parent_path().parent_path();
    std::error_code error;
    if (!root.empty() && fs::is_directory(root, error)) launch.working_dir = root;
    return launch;
}

}  // namespace

Places default_places() {
    Places places;
    std::error_code error;
    // If the link cannot be read, executable stays empty and only the development script is tried.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) places.executable = self;
    places.dev_script = (fs::path(VOXA_HOST_SOURCE_DIR) / ".." / "bridge" / "agent.mjs").lexically_normal();
    places.env = [](const char* name) { return std::getenv(name); };
    return places;
}

Result<Launch> locate_agent(const Places& places) {
    if (places.executable && places.executable->has_parent_path()) {
        fs::path packaged = places.executable->parent_path() / packaged_agent;
        if (any_entry(packaged)) return Launch{packaged, {}, std::nullopt, std::nullopt};
    }
    if (any_entry(places.dev_script)) return development_launch(places);
    return fail("agente da live não encontrado: nem " + std::string(packaged_agent) + " ao lado do executável nem " +
                shown_path(places.dev_script));
}

}  // namespace voxa_plena::live_agent
