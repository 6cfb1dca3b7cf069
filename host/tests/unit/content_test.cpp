/*
 * Checks the embedded web content table against the web folder on disk, then the mime mapping and
 * the exact Content-Security-Policy text. The first test walks the folder, loads each file by its
 * slash-led relative key and compares bytes and mime, so a file added on disk but not rebuilt into
 * the table fails with a hint. Further tests show that lookups are exact string matches with no
 * normalisation, and that damaged stored bytes give no file rather than garbage.
 */
#include <gtest/gtest.h>

#include <map>

#include "app_config.hpp"
#include "content.hpp"
#include "content_types.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

namespace fs = std::filesystem;

TEST(WebContent, WhenBuiltThenEveryFileOfTheWebFolderIsCarriedAndDecompressesToItsBytes) {
    // VOXA_WEB_DIR is a macro defined at build time that names the same folder the table was built
    // from.
    const fs::path web = VOXA_WEB_DIR;
    ContentTable table = web_content();
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
        // Hidden files (leading dot) and non-regular entries are not expected in the table, so
        // they are neither loaded nor counted.
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        ++files;
        // Keys use forward slashes and a leading "/", e.g. js/round.mjs under the folder becomes
        // "/js/round.mjs".
        std::string key = "/" + fs::relative(entry.path(), web).generic_string();
        auto file = table.load(key);
        ASSERT_TRUE(file.has_value()) << key << " missing; rebuild after adding files";
        EXPECT_EQ(file->bytes, test_support::read_text(entry.path())) << key;
        EXPECT_EQ(file->mime, mime_for(key));
    }
    // Together with the loop, equal counts mean the table carries exactly the folder's visible
    // files and nothing else.
    EXPECT_EQ(table.entries().size(), files);
    EXPECT_TRUE(table.find("/desktop.html") && table.find("/panel.html"));
}

TEST(WebContent, WhenAPathIsUnknownThenNothingIsFound) {
    ContentTable table = web_content();
    // Each of these misses: "/" is not mapped to a page, keys need the leading slash, a trailing
    // slash or ".." segment is not normalised away.
    for (const char* path : {"/", "", "/nada.html", "desktop.html", "/desktop.html/", "/../desktop.html"}) {
        EXPECT_FALSE(table.load(path).has_value()) << path;
    }
}

TEST(WebContent, WhenTheStoredBytesAreDamagedThenTheFileIsNotServed) {
    // The stored bytes here are not valid compressed data, so load must answer nothing instead of
    // serving them.
    const ContentEntry entries[] = {{"/a.txt", "text/plain", "\x01\x02\x03", 10}};
    EXPECT_FALSE(ContentTable(entries).load("/a.txt").has_value());
}

TEST(MimeFor, WhenServingThenModulesAreJavaScriptAndPagesHtml) {
    // The mapping goes by extension without regard to case ("/assets/MAO.PNG"), text types carry a
    // UTF-8 charset, and a name with no extension or only a leading dot falls back to
    // octet-stream.
    const std::map<std::string, std::string> cases{
        {"/desktop.html", "text/html; charset=utf-8"},
        {"/js/round.mjs", "text/javascript; charset=utf-8"},
        {"/sw.js", "text/javascript; charset=utf-8"},
        {"/app.css", "text/css; charset=utf-8"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/favicon.svg", "image/svg+xml"},
        {"/favicon.ico", "image/x-icon"},
        {"/assets/MAO.PNG", "image/png"},
        {"/som.ogg", "audio/ogg"},
        {"/sem-extensao", "application/octet-stream"},
        {"/.oculto", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mime_for(path), mime) << path;
}

TEST(ContentSecurityPolicy,
     WhenServedThenTheDirectivesComeInOrderWithAssetFetchesAndOnlyThePlatformsPicturesAndNoFrames) {
    // The policy is compared as one string, so directive order and spacing matter; images may come
    // from the app, the asset scheme, data URLs and four wildcard https hosts of the platform,
    // while frames, base URIs and form targets are all refused.
    EXPECT_EQ(app_config::content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' asset: asset://localhost data: "
              "https://*.tiktokcdn.com https://*.tiktokcdn-us.com https://*.tiktokcdn-eu.com https://*.ibyteimg.com; "
              "media-src 'self' asset: asset://localhost; connect-src ipc: ipc://localhost asset: asset://localhost; "
              "frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'");
}

}  // namespace
}  // namespace voxa_plena
