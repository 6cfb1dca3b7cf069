/*
 * Lists the places a Node.js executable may live, drawn from the PATH variable, version managers
 * under the home folder and fixed system folders, and picks the first one that exists as a regular
 * file. Candidates are appended in order, so earlier sources win.
 */
#include "node_bin.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace voxa_plena::node_bin {
namespace {

namespace fs = std::filesystem;

// Splits PATH on ':' and appends '<entry>/node' for each non-empty entry; a null variable adds
// nothing, and empty entries (as in 'a::b' or a trailing colon) are skipped.
void add_path_entries(std::vector<fs::path>& out, const char* path_var) {
    if (!path_var) return;
    std::string_view rest = path_var;
    while (true) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) out.push_back(fs::path(entry) / "node");
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
}

// Version folders compared as paths, so 'v22.9.0' sorts above 'v22.12.0'.
void add_nvm_versions(std::vector<fs::path>& out, const fs::path& home) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(home / ".nvm" / "versions" / "node", error);
    // A missing folder or a read error ends the listing quietly, and whatever was found before it
    // is kept.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        found.push_back(it->path() / "bin" / "node");
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.rbegin(), found.rend());
}

}  // namespace

std::vector<fs::path> candidates(const paths::EnvLookup& env) {
    std::vector<fs::path> out;
    add_path_entries(out, env("PATH"));
    if (const char* home = env("HOME")) {
        add_nvm_versions(out, home);
        out.push_back(fs::path(home) / ".local" / "share" / "mise" / "shims" / "node");
        out.push_back(fs::path(home) / ".local" / "bin" / "node");
    }
    out.push_back("/opt/homebrew/bin/node");
    out.push_back("/usr/local/bin/node");
    return out;
}

std::optional<fs::path> find_node(const paths::EnvLookup& env) {
    for (const auto& candidate : candidates(env)) {
        // Errors such as a permission denial count as not found, so the search moves on.
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace voxa_plena::node_bin
