/*
 * Checks asset_scope::open_asset against a temporary tree built by the fixture. The tree holds a
 * data directory "id" with an assets folder, a file outside it, a sibling whose name shares the
 * prefix, links that stay inside or lead out, a directory link to the data directory, and a FIFO.
 * A parameterized table pairs request paths with the expected status and body. For a 200, the body
 * is read through the returned descriptor; any other status must come with a negative descriptor.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <glib.h>

#include "asset_scope.hpp"
#include "fake_app.hpp"
#include "glib_ptr.hpp"

namespace voxa_plena {
namespace {

using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

// Escapes the whole absolute path, slashes included, behind one leading slash, so open_asset must
// unescape it. For example, "/a b" becomes "/%2Fa%20b".
std::string encoded(const std::string& path) {
    g_char_ptr escaped(g_uri_escape_string(path.c_str(), nullptr, FALSE));
    return "/" + std::string(escaped.get());
}

class AssetScope : public ::testing::Test {
protected:
    AssetScope() {
        fs::create_directories(assets / "sub");
        write_text(assets / "foto.png", "PNGDATA");
        write_text(assets / "sub" / "som.mp3", "ID3");
        write_text(data / "config.json", "{}");
        write_text(temp.path() / "fora.png", "SEGREDO");
        fs::create_directories(temp.path() / "id-falso");
        write_text(temp.path() / "id-falso" / "a.png", "x");
        // Both this link and the next resolve to fora.png outside the data directory: this one by
        // an absolute target, the next by a relative one.
        fs::create_symlink(temp.path() / "fora.png", assets / "fuga.png");
        fs::create_symlink("../../fora.png", assets / "fuga-relativa.png");
        fs::create_symlink("foto.png", assets / "atalho.png");
        // A second route into the data directory from outside it. A request made through this link
        // is refused when the real path is the data directory, and accepted when the link itself
        // is given as the data directory.
        fs::create_directory_symlink(data, temp.path() / "atalho-dados");
        ::mkfifo((assets / "fila.png").c_str(), 0600);  // nobody ever writes to it
    }

    // The temporary directory is declared first because members initialise in order, and data and
    // assets are built from temp.path().
    TempDir temp;
    fs::path data = temp.path() / "id";
    fs::path assets = data / "assets";
};

struct ScopeCase {
    std::string name;
    // The request path is built from the temporary path, which differs on each run.
    std::function<std::string(const fs::path& temp)> url_path;
    int status;
    std::string body;
};

class AssetScopeCases : public AssetScope, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(AssetScopeCases, WhenAPageAsksForAFileThenOnlyRegularFilesBeneathTheDataDirectoryAreOpened) {
    auto file = asset_scope::open_asset(GetParam().url_path(temp.path()), data);
    ASSERT_EQ(file.status, GetParam().status);
    if (file.status != 200) {
        EXPECT_LT(file.fd.get(), 0);
        return;
    }
    // The buffer is sized from the reported size, and a single read must return exactly that many
    // bytes.
    std::string body(file.size, '\0');
    ASSERT_EQ(::read(file.fd.get(), body.data(), body.size()), static_cast<ssize_t>(body.size()));
    EXPECT_EQ(body, GetParam().body);
}

// at joins a relative path under the temporary directory and escapes all of it. raw escapes only
// the temporary directory and appends a suffix that is already escaped, so hand-written escapes
// such as %2E%2E or %00 reach open_asset as written.
const auto at = [](std::string relative) {
    return [relative](const fs::path& temp) { return encoded((temp / relative).string()); };
};
const auto raw = [](std::string suffix) {
    return [suffix](const fs::path& temp) { return encoded(temp.string()) + suffix; };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetScopeCases,
    ::testing::Values(ScopeCase{"imported_picture", at("id/assets/foto.png"), 200, "PNGDATA"},
                      ScopeCase{"nested_file", at("id/assets/sub/som.mp3"), 200, "ID3"},
                      ScopeCase{"other_file_of_the_data_directory", at("id/config.json"), 200, "{}"},
                      ScopeCase{"link_staying_inside", at("id/assets/atalho.png"), 200, "PNGDATA"},
                      ScopeCase{"another_link_to_the_data_directory", at("atalho-dados/assets/foto.png"), 403, ""},
                      ScopeCase{"unencoded_path",
                                [](const fs::path& temp) { return (temp / "id/assets/foto.png").string(); }, 200,
                                "PNGDATA"},
                      ScopeCase{"missing_file", at("id/assets/nada.png"), 404, ""},
                      ScopeCase{"outside_file", at("fora.png"), 403, ""},
                      ScopeCase{"sibling_with_the_same_prefix", at("id-falso/a.png"), 403, ""},
                      ScopeCase{"traversal", at("id/assets/../../fora.png"), 403, ""},
                      ScopeCase{"encoded_traversal", raw("%2Fid%2Fassets%2F%2E%2E%2F%2E%2E%2Ffora.png"), 403, ""},
                      ScopeCase{"encoded_nul", raw("%2Fid%2Fassets%2Ffoto.png%00.png"), 403, ""},
                      ScopeCase{"malformed_escape", raw("%2Fid%2Fassets%2F%zz.png"), 403, ""},
                      ScopeCase{"link_escaping_by_absolute_path", at("id/assets/fuga.png"), 403, ""},
                      ScopeCase{"link_escaping_by_relative_path", at("id/assets/fuga-relativa.png"), 403, ""},
                      ScopeCase{"folder", at("id/assets/sub"), 403, ""},
                      ScopeCase{"fifo_without_writer", at("id/assets/fila.png"), 403, ""},
                      ScopeCase{"the_data_directory_itself", at("id"), 403, ""},
                      ScopeCase{"root", [](const fs::path&) { return std::string("/"); }, 403, ""}),
    [](const auto& test) { return test.param.name; });

// The data directory is given as the link here. Paths through the link and through its real path
// both serve, but a link inside that leads out is still refused.
TEST_F(AssetScope, WhenTheDataDirectoryIsGivenThroughALinkThenBothItsPathAndItsRealPathServe) {
    const fs::path link = temp.path() / "atalho-dados";
    EXPECT_EQ(asset_scope::open_asset(encoded((link / "assets/foto.png").string()), link).status, 200);
    EXPECT_EQ(asset_scope::open_asset(encoded((assets / "foto.png").string()), link).status, 200);
    EXPECT_EQ(asset_scope::open_asset(encoded((link / "assets/fuga.png").string()), link).status, 403);
}

TEST_F(AssetScope, WhenServedThenTheTypeFollowsTheExtension) {
    EXPECT_EQ(asset_scope::open_asset(encoded((assets / "foto.png").string()), data).mime, "image/png");
    EXPECT_EQ(asset_scope::open_asset(encoded((assets / "sub/som.mp3").string()), data).mime, "audio/mpeg");
}

// A data directory that does not exist gives 404, not 403.
TEST_F(AssetScope, WhenTheDataDirectoryDoesNotExistYetThenNothingIsServed) {
    EXPECT_EQ(asset_scope::open_asset(encoded((temp.path() / "novo/a.png").string()), temp.path() / "novo").status,
              404);
}

}  // namespace
}  // namespace voxa_plena
