/*
 * Tests StaticContent, which serves an embedded table of brotli-compressed files by request path.
 * HTML pages are found under their own path or an alias ("/" for the index, the name without
 * ".html"), and the %VOXA_PUBLIC_URL% placeholder in them is replaced by the configured address.
 * Non-page files keep the placeholder. Clients that accept brotli get a non-page's stored bytes,
 * or a page's rewritten text compressed again. accepts_brotli decides from the Accept-Encoding
 * header, and find hands out the kept answers without copying them.
 */
#include <gtest/gtest.h>

#include <array>

#include "static_content.hpp"

namespace voxa_plena::server {
namespace {

// Each body carries the placeholder; the expected answers below show it replaced in HTML pages and
// left as written in the script.
const std::string kIndex = "<meta property=\"og:url\" content=\"%VOXA_PUBLIC_URL%/\">";
const std::string kVoto = "<meta property=\"og:image\" content=\"%VOXA_PUBLIC_URL%/assets/og.png\">";
const std::string kScript = "export const x = '%VOXA_PUBLIC_URL%';";
// Entries keep the brotli bytes and the uncompressed length, so the plain bodies asserted below
// are derived by StaticContent from these.
const std::string kIndexBr = brotli_compress(kIndex);
const std::string kVotoBr = brotli_compress(kVoto);
const std::string kScriptBr = brotli_compress(kScript);

// A table as the embedding tool writes it: sorted by path.
const std::array<ContentEntry, 3> kEntries{{
    {"/index.html", "text/html", kIndexBr, kIndex.size()},
    {"/js/app.mjs", "text/javascript", kScriptBr, kScript.size()},
    {"/voto.html", "text/html", kVotoBr, kVoto.size()},
}};

class StaticContentTest : public testing::Test {
protected:
    // Each test gets a StaticContent built from the sorted table and the public address that is
    // written over the placeholder.
    StaticContent content{ContentTable(kEntries), "https://voxa.example"};
};

// One row: a request path, whether an answer exists, and the plain body expected when it does.
struct PathCase {
    const char* path;
    bool found;
    const char* plain;  // expected body when found
};

class PagePathTest : public StaticContentTest, public testing::WithParamInterface<PathCase> {};

// Asks for the plain answer; ASSERT stops before the dereference when nothing is found, and the
// path is streamed so a failing row names itself.
TEST_P(PagePathTest, AliasesAndFilesByPathWithTheAddressWrittenIn) {
    auto answer = content.answer(GetParam().path, false);
    ASSERT_EQ(answer.has_value(), GetParam().found) << GetParam().path;
    if (answer) {
        EXPECT_EQ(*answer->body, GetParam().plain);
    }
}

// "/" and "/index.html" give the same page and "/voto" reaches /voto.html; the script keeps the
// placeholder. A trailing slash, a parent segment, a directory prefix and an unknown path find
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PagePathTest,
    testing::Values(PathCase{"/", true, "<meta property=\"og:url\" content=\"https://voxa.example/\">"},
                    PathCase{"/index.html", true, "<meta property=\"og:url\" content=\"https://voxa.example/\">"},
                    PathCase{"/voto", true,
                             "<meta property=\"og:image\" content=\"https://voxa.example/assets/og.png\">"},
                    PathCase{"/js/app.mjs", true, "export const x = '%VOXA_PUBLIC_URL%';"},  // pages only
                    PathCase{"/admin", false, ""}, PathCase{"/voto/", false, ""}, PathCase{"/../index.html", false, ""},
                    PathCase{"/js", false, ""}));

// The script's brotli body is its stored bytes unchanged; the page's differs from its stored bytes
// because the address was written in, and equals that rewritten text compressed again.
TEST_F(StaticContentTest, BrotliIsSentAsStoredOrRecompressedAfterTheAddress) {
    auto script = content.answer("/js/app.mjs", true);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script->body, kScriptBr);
    auto page = content.answer("/", true);
    ASSERT_TRUE(page);
    EXPECT_NE(*page->body, kIndexBr);
    EXPECT_EQ(*page->body, brotli_compress("<meta property=\"og:url\" content=\"https://voxa.example/\">"));
    // Matches only an exact name and value pair among the answer's headers.
    auto has = [](const HttpAnswer& a, const std::string& name, const std::string& value) {
        for (const auto& [n, v] : a.headers) {
            if (n == name && v == value) return true;
        }
        return false;
    };
    // Only the brotli answer names its encoding; the plain answer of the same page has no such
    // header, and the content type stays the table entry's.
    EXPECT_TRUE(has(*page, "content-encoding", "br"));
    EXPECT_FALSE(has(*content.answer("/", false), "content-encoding", "br"));
    EXPECT_EQ(page->content_type, "text/html");
}

struct EncodingCase {
    const char* header;
    bool brotli;
};

class AcceptEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(AcceptEncodingTest, BrotliOnlyWhenListedWithWeight) {
    EXPECT_EQ(accepts_brotli(GetParam().header), GetParam().brotli) << GetParam().header;
}

// br counts when listed bare or with a positive weight, even with spaces around ';' and '=' or a
// tiny q. A q of zero, written with any number of zeros, refuses it. "brotli", "b r" and an empty
// header do not name br.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptEncodingTest,
    testing::Values(EncodingCase{"gzip, deflate, br", true}, EncodingCase{"br", true},
                    EncodingCase{"br;q=0.5, gzip", true}, EncodingCase{"gzip, br;q=0", false}, EncodingCase{"", false},
                    EncodingCase{"gzip, brotli", false}, EncodingCase{"identity", false},
                    EncodingCase{"gzip,  br ; q = 0.8", true}, EncodingCase{" b r;q=0 ", false},
                    EncodingCase{"br;q=0.000000000000000000000000000000000000000000000000000000000001", true},
                    EncodingCase{"gzip, br;q=0.0000000000000000000000000000000000000000000000000000000000000", false}));

// Pages are answered as kept: the same object every time, equal to the copy `answer` gives.
TEST_F(StaticContentTest, KeptAnswersAreFoundWithoutCopies) {
    // find points into the kept answers, so both aliases of the index give the same object for
    // each encoding, and answer's copy matches it field by field.
    for (bool brotli : {false, true}) {
        const HttpAnswer* kept = content.find("/", brotli);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept, content.find("/index.html", brotli));
        auto copy = content.answer("/", brotli);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->body, kept->body);
        EXPECT_EQ(copy->headers, kept->headers);
        EXPECT_EQ(copy->content_type, kept->content_type);
    }
    // Plain and brotli answers are kept apart, so their bodies differ; an unknown path gives
    // nullptr.
    EXPECT_NE(content.find("/", true)->body, content.find("/", false)->body);
    EXPECT_EQ(content.find("/nada", true), nullptr);
}

}  // namespace
}  // namespace voxa_plena::server
