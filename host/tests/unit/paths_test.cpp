/*
 * Checks paths::safe_file_name against the asset and export extension lists, the escaping done by
 * quoted_form, Unicode trimming, os_error text, and paths::app_data_dir. Refusal texts are built
 * from the quoted form of the trimmed name, so these tests pin the exact wording and the escaping
 * together. app_data_dir gets an injected lookup in place of the process environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "asset_store.hpp"
#include "export_file.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace voxa_plena {
namespace {

constexpr auto assets = asset_store::asset_extensions;
constexpr auto exports = export_file::export_extensions;
// This must match asset_extensions in the same order and with the same separator, because the
// refusal text lists them exactly this way.
const std::string asset_list = "png, jpg, jpeg, webp, mp3, wav, ogg";

struct NameCase {
    std::string name;
    std::string expected;  // the safe name, or the whole refusal
    bool ok;
};

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

// The test asserts on ok first, so a case that passes or fails wrongly stops before its value is
// compared with an error text. The name is streamed because these cases have no generated test
// names.
TEST_P(SafeFileName, WhenCheckedThenBareNamesWithAllowedExtensionsPassTrimmed) {
    auto result = paths::safe_file_name(GetParam().name, assets);
    ASSERT_EQ(result.ok(), GetParam().ok) << GetParam().name;
    EXPECT_EQ(result.ok() ? result.value() : result.error(), GetParam().expected);
}

// A whitespace-only name is trimmed to empty and gets this refusal, not the extension one, as the
// quoted "" in its case shows.
const auto path_refusal = [](const std::string& quoted) {
    return "nome de arquivo inválido: " + quoted + "; esperado apenas o nome, sem caminhos";
};
const auto extension_refusal = [](const std::string& quoted) {
    return "extensão de " + quoted + " não permitida; esperado uma de " + asset_list;
};

// Extensions match without regard to case and only the last one counts ("arquivo.tar.ogg"). The
// NUL case needs an explicit length of 12, because a plain literal would stop at the NUL. C0, DEL
// and C1 controls are refused, while an inner U+00A0 is kept. ".png", "." and "a." fail on the
// extension, while ".." anywhere fails as a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileName,
    ::testing::Values(
        NameCase{"  foto.png  ", "foto.png", true}, NameCase{"Foto.PNG", "Foto.PNG", true},
        NameCase{"SOM.MP3", "SOM.MP3", true}, NameCase{"minha foto: 1ª.jpeg", "minha foto: 1ª.jpeg", true},
        NameCase{"arquivo.tar.ogg", "arquivo.tar.ogg", true},
        NameCase{"sub/foto.png", path_refusal("\"sub/foto.png\""), false},
        NameCase{"sub\\foto.png", path_refusal("\"sub\\\\foto.png\""), false},
        NameCase{"a..b.png", path_refusal("\"a..b.png\""), false}, NameCase{"..", path_refusal("\"..\""), false},
        NameCase{"   ", path_refusal("\"\""), false}, NameCase{"../a.txt", path_refusal("\"../a.txt\""), false},
        NameCase{std::string("evil.sh\0.png", 12), path_refusal("\"evil.sh\\0.png\""), false},
        NameCase{"a\tb.png", path_refusal("\"a\\tb.png\""), false},
        NameCase{"a\nb.png", path_refusal("\"a\\nb.png\""), false},
        NameCase{"sino\x07.png", path_refusal("\"sino\\u{7}.png\""), false},
        NameCase{"del\x7f.png", path_refusal("\"del\\u{7f}.png\""), false},
        NameCase{"c1\u0085x.png", path_refusal("\"c1\\u{85}x.png\""), false},
        NameCase{"nbsp\u00a0x.png", "nbsp\u00a0x.png", true},
        NameCase{"foto.gif", extension_refusal("\"foto.gif\""), false},
        NameCase{".png", extension_refusal("\".png\""), false}, NameCase{"foto", extension_refusal("\"foto\""), false},
        NameCase{"a.", extension_refusal("\"a.\""), false}, NameCase{".", extension_refusal("\".\""), false},
        NameCase{"x.exe", extension_refusal("\"x.exe\""), false}));

// The refusal lists whichever extension list was passed in, here "txt, json", not the asset list.
TEST(SafeFileName, WhenCheckingExportsThenTheListNamedInTheRefusalIsTheExportList) {
    auto result = paths::safe_file_name("x.csv", exports);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "extensão de \"x.csv\" não permitida; esperado uma de txt, json");
    EXPECT_EQ(paths::safe_file_name("Registro.JSON", exports).value(), "Registro.JSON");
}

TEST(QuotedForm, WhenQuotingThenQuotesBackslashesAndControlsAreEscapedAndAccentsKept) {
    const std::map<std::string, std::string> cases{
        {"foto.png", "\"foto.png\""},
        {"diz \"oi\"", "\"diz \\\"oi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"sino\x07", "\"sino\\u{7}\""},
        {"del\x7f", "\"del\\u{7f}\""},
        {"l\u200Bz", "\"l\\u{200b}z\""},
        {"ação é ótima", "\"ação é ótima\""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(quoted_form(input), expected) << input;
}

// Only characters with the White_Space property are trimmed, and invalid bytes such as 0xff are
// kept as they are.
TEST(TrimUnicode, WhenTrimmingThenEveryUnicodeWhiteSpaceGoesFromBothEndsOnly) {
    EXPECT_EQ(trim_unicode("\t\n\v\f\r \u0085\u00A0\u2000\u200A\u2028\u2029\u202F\u205F\u3000a b\u3000"), "a b");
    EXPECT_EQ(trim_unicode("\u200Bzero"), "\u200Bzero");  // zero width space is not white space
    EXPECT_EQ(trim_unicode(" \xff "), "\xff");
    // Broken sequences at the end stop the trim without being cut into.
    EXPECT_EQ(trim_unicode(" a\xE3\x80 "), "a\xE3\x80");
    // The stray continuation bytes must not join with the trailing U+3000: the space goes, and the
    // five bytes stay.
    EXPECT_EQ(trim_unicode("\x80\x80\x80\x80\x80\u3000"), "\x80\x80\x80\x80\x80");
    EXPECT_EQ(trim_unicode("a\xE3\x80\x80\x80"), "a\xE3\x80\x80\x80");  // a space with one byte too many
}

// Both expectations assume the untranslated system messages for errors 13 and 2.
TEST(OsError, WhenDescribingAnErrorNumberThenTheUntranslatedTextAndNumberAreGiven) {
    EXPECT_EQ(os_error(13), "Permission denied (os error 13)");
    EXPECT_EQ(os_error(2), "No such file or directory (os error 2)");
}

struct EnvCase {
    std::string name;
    std::map<std::string, std::string> env;
    std::string expected;
    bool ok;
};

class AppDataDir : public ::testing::TestWithParam<EnvCase> {};

// The lambda stands in for getenv and returns nullptr for an unset name. Its pointers stay valid
// because env outlives the call.
TEST_P(AppDataDir, WhenResolvingThenXdgDataHomeWinsOverHome) {
    const auto& env = GetParam().env;
    auto result = paths::app_data_dir("id.voxa-plena", [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    });
    ASSERT_EQ(result.ok(), GetParam().ok);
    EXPECT_EQ(result.ok() ? result.value().string() : result.error(), GetParam().expected);
}

// An absolute XDG_DATA_HOME wins. A relative one is ignored as if unset, so HOME/.local/share is
// used. With neither set, the result is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDataDir,
    ::testing::Values(EnvCase{"xdg", {{"XDG_DATA_HOME", "/dados"}, {"HOME", "/home/u"}}, "/dados/id.voxa-plena", true},
                      EnvCase{"home", {{"HOME", "/home/u"}}, "/home/u/.local/share/id.voxa-plena", true},
                      EnvCase{"relative_xdg_ignored",
                              {{"XDG_DATA_HOME", "dados"}, {"HOME", "/home/u"}},
                              "/home/u/.local/share/id.voxa-plena",
                              true},
                      EnvCase{"nothing", {}, "HOME não definido; esperado a pasta pessoal do usuário", false}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace voxa_plena
