/*
 * Tests node_bin's search for a Node.js runtime by feeding it a fake environment, an EnvLookup
 * built from a map. candidates is expected to list PATH entries in order, then nvm version folders
 * under HOME, then user and fixed system places. find_node must return the first candidate that
 * exists as a regular file or a link to one, skipping folders.
 */
#include <gtest/gtest.h>

#include <map>

#include "fake_app.hpp"
#include "node_bin.hpp"

namespace voxa_plena {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_text;

// The returned lookup captures this, so the Env must outlive it; unknown names answer null.
struct Env {
    std::map<std::string, std::string> values;
    paths::EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
    }
};

// The file only has to exist as a regular file; its contents are never run.
void make_node(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_text(file, "#!/bin/sh\n");
}

// "/a::/b/" yields /a/node and /b/node: the empty entry is dropped and the trailing slash adds
// nothing. nvm folders sort by name as text, greatest first, so v22.9.0 precedes v22.12.0. The
// mise shims and ~/.local/bin come next, then the two fixed places.
TEST(NodeCandidates, PathEntriesComeFirstThenNvmGreatestNameFirstThenTheFixedPlaces) {
    TempDir home;
    for (auto version : {"v18.20.4", "v22.12.0", "v22.9.0", "v23.1.0"}) {
        fs::create_directories(home.path() / ".nvm/versions/node" / version);
    }
    Env env{{{"PATH", "/a::/b/"}, {"HOME", home.path().string()}}};
    const fs::path nvm = home.path() / ".nvm/versions/node";
    std::vector<fs::path> expected{
        "/a/node",
        "/b/node",
        nvm / "v23.1.0/bin/node",
        nvm / "v22.9.0/bin/node",
        nvm / "v22.12.0/bin/node",
        nvm / "v18.20.4/bin/node",
        home.path() / ".local/share/mise/shims/node",
        home.path() / ".local/bin/node",
        "/opt/homebrew/bin/node",
        "/usr/local/bin/node",
    };
    EXPECT_EQ(node_bin::candidates(env.lookup()), expected);
}

// With neither PATH nor HOME, only the two fixed places are left.
TEST(NodeCandidates, WithoutPathOrHomeOnlyTheFixedPlacesRemain) {
    Env env;
    std::vector<fs::path> expected{"/opt/homebrew/bin/node", "/usr/local/bin/node"};
    EXPECT_EQ(node_bin::candidates(env.lookup()), expected);
}

struct FindCase {
    std::string name;
    std::vector<std::string> path_nodes;    // folders (under the temp root) whose node exists
    std::vector<std::string> nvm_versions;  // installed versions
    std::vector<std::string> path_entries;  // PATH, in order
    std::string expected;                   // relative to the temp root
};

class NodeFind : public ::testing::TestWithParam<FindCase> {};

// PATH is built from root-relative entries joined by ':'; entries such as "empty" are never
// created.
TEST_P(NodeFind, PicksTheFirstExistingRegularFile) {
    const FindCase& c = GetParam();
    TempDir root;
    const fs::path home = root.path() / "home";
    fs::create_directories(home);
    for (const auto& dir : c.path_nodes) make_node(root.path() / dir / "node");
    for (const auto& version : c.nvm_versions) make_node(home / ".nvm/versions/node" / version / "bin/node");
    // A folder named node is no runtime.
    fs::create_directories(root.path() / "folder-named-node/node");
    std::string path;
    for (const auto& entry : c.path_entries) path += (path.empty() ? "" : ":") + (root.path() / entry).string();
    Env env{{{"PATH", path}, {"HOME", home.string()}}};

    auto found = node_bin::find_node(env.lookup());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->lexically_relative(root.path()), fs::path(c.expected));
}

// In names_compare_as_text, v22.9.0 beats v22.12.0 because '9' > '1' at the first character that
// differs.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeFind,
    ::testing::Values(
        FindCase{"path_wins_over_nvm", {"bin"}, {"v22.3.0"}, {"empty", "bin"}, "bin/node"},
        FindCase{"folder_named_node_is_skipped", {"bin"}, {}, {"folder-named-node", "bin"}, "bin/node"},
        FindCase{"newer_major_under_nvm",
                 {},
                 {"v18.20.4", "v22.3.0"},
                 {"empty"},
                 "home/.nvm/versions/node/v22.3.0/bin/node"},
        FindCase{"names_compare_as_text", {}, {"v22.9.0", "v22.12.0"}, {}, "home/.nvm/versions/node/v22.9.0/bin/node"}),
    [](const auto& test) { return test.param.name; });

// A symlink named node counts and is returned as the link's own path, not its target.
TEST(NodeFind, ALinkToARuntimeCounts) {
    TempDir root;
    make_node(root.path() / "real/node");
    fs::create_directories(root.path() / "linked");
    fs::create_symlink(root.path() / "real/node", root.path() / "linked/node");
    Env env{{{"PATH", (root.path() / "linked").string()}}};
    EXPECT_EQ(node_bin::find_node(env.lookup()), root.path() / "linked/node");
}

}  // namespace
}  // namespace voxa_plena
