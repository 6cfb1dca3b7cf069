/*
 * Covers config_load, config_save and config_reset on config.json inside the FakeApp's data folder
 * under a temporary home. Save keeps the text exactly as given and refuses blank, oversized,
 * null-containing or invalid UTF-8 text. It writes config.json.tmp, puts it in place of
 * config.json, then tells the windows through the app. Load answers nullopt when no file exists
 * and refuses links, FIFOs, oversized files and non-UTF-8 files. Each failure names the step, the
 * path and the system cause.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config_file.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

class ConfigFile : public ::testing::Test {
protected:
    // Declared first so the temporary home exists before data and app are built from it.
    TempDir temp;
    fs::path data = temp.path() / "share" / "id.voxa-plena";
    fs::path config = data / "config.json";
    FakeApp app{data};
};

TEST_F(ConfigFile, WhenNothingWasSavedThenLoadAnswersNullAndCreatesTheDirectory) {
    // Loading from a fresh folder is not an error: it answers nullopt and creates the data
    // directory. Reset with nothing to delete also succeeds.
    auto loaded = config_file::config_load(app);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(config_file::config_reset(app).ok());
}

TEST_F(ConfigFile, WhenSavedThenTheTextIsStoredUntouchedAndEveryWindowIsTold) {
    // Leading and trailing whitespace and non-ASCII text are kept byte for byte; the event carries
    // the text encoded as a JSON string.
    const std::string text = "  \n{\"version\": 1, \"nome\": \"ação\"}  ";
    ASSERT_TRUE(config_file::config_save(app, text).ok());
    EXPECT_EQ(read_text(config), text);
    EXPECT_FALSE(fs::exists(data / "config.json.tmp"));
    EXPECT_EQ(app.calls, std::vector<std::string>{"config:changed " + nlohmann::json(text).dump()});
    EXPECT_EQ(config_file::config_load(app).value(), text);
}

TEST_F(ConfigFile, WhenTheTextIsNotJsonThenItIsStoredAllTheSame) {
    ASSERT_TRUE(config_file::config_save(app, "isto não é json").ok());
    EXPECT_EQ(config_file::config_load(app).value(), "isto não é json");
}

TEST_F(ConfigFile, WhenTheTextIsBlankThenNothingIsTouched) {
    ASSERT_TRUE(config_file::config_save(app, "{}").ok());
    // Clearing calls after the first save lets any event from the blank saves show up.
    app.calls.clear();
    // Blank includes non-ASCII spaces. Each blank text gets the same refusal, the stored file
    // stays "{}" and no event is sent.
    for (std::string blank : {"", " \n\t ", "\u00A0\u3000"}) {
        auto saved = config_file::config_save(app, blank);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), "conteúdo vazio; esperado o JSON da configuração");
    }
    EXPECT_EQ(read_text(config), "{}");
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(ConfigFile, WhenATextCouldNotBeLoadedBackThenItIsNotSavedAndTheFileStays) {
    ASSERT_TRUE(config_file::config_save(app, "{}").ok());
    app.calls.clear();
    const std::string too_big(config_file::max_config_bytes + 1, ' ');
    // These texts could not be loaded back: one has an embedded null character and one an invalid
    // UTF-8 byte. The third has the two braces plus 4194305 spaces, 4194307 bytes against the
    // 4194304 cap.
    const std::vector<std::pair<std::string, std::string>> refused{
        {std::string("{\"a\":\"\0\"}", 8),
         "conteúdo com caractere nulo ou texto UTF-8 inválido; a configuração não poderia ser lida de volta"},
        {"{\"a\":\"\xff\"}",
         "conteúdo com caractere nulo ou texto UTF-8 inválido; a configuração não poderia ser lida de volta"},
        {"{}" + too_big, "conteúdo com 4194307 bytes; máximo 4194304"},
    };
    for (const auto& [contents, error] : refused) {
        auto saved = config_file::config_save(app, contents);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), error);
    }
    EXPECT_EQ(read_text(config), "{}");
    EXPECT_TRUE(app.calls.empty());
    // Exactly at the cap: two braces plus 4194302 spaces make 4194304 bytes, accepted and loaded
    // back whole.
    const std::string largest = "{}" + std::string(config_file::max_config_bytes - 2, ' ');
    ASSERT_TRUE(config_file::config_save(app, largest).ok());
    EXPECT_EQ(config_file::config_load(app).value(), largest);
}

struct LoadCase {
    std::string name;
    std::function<void(const fs::path& config, const fs::path& outside)> arrange;
    std::string error;  // after "falha ao ler <config>: "
};

class ConfigLoadRefusal : public ConfigFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ConfigLoadRefusal, WhenTheFileIsNotAPlainFileOfBoundedSizeThenLoadRefusesItUnread) {
    // A readable file is placed outside the data folder, so a load that followed a link would find
    // content instead of failing.
    fs::create_directories(data);
    fs::path outside = temp.path() / "fora.json";
    write_text(outside, "{\"segredo\":1}");
    GetParam().arrange(config, outside);
    auto loaded = config_file::config_load(app);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "falha ao ler " + config.string() + ": " + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigLoadRefusal,
                         ::testing::Values(LoadCase{"link_out",
                                                    [](const fs::path& config, const fs::path& outside) {
                                                        // config.json points outside the folder, and load
                                                        // fails with the system's link-loop error instead of
                                                        // reading the target.
                                                        fs::create_symlink(outside, config);
                                                    },
                                                    "Too many levels of symbolic links (os error 40)"},
                                           LoadCase{"sparse_gibibyte",
                                                    [](const fs::path& config, const fs::path&) {
                                                        write_text(config, "{}");
                                                        // The file is resized to 1 GiB without writing data.
                                                        // The refusal states that size against the cap.
                                                        fs::resize_file(config, std::uintmax_t{1} << 30);
                                                    },
                                                    "arquivo com 1073741824 bytes; máximo 4194304"},
                                           LoadCase{"fifo",
                                                    [](const fs::path& config, const fs::path&) {
                                                        // With no writer on the FIFO, the test only finishes
                                                        // because load refuses it as not a regular file.
                                                        ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
                                                    },
                                                    "não é um arquivo comum"}),
                         [](const auto& row) { return row.param.name; });

TEST_F(ConfigFile, WhenAStaleTemporaryFileIsLeftThenTheNextSaveReplacesIt) {
    fs::create_directories(data);
    // The leftover is 5000 bytes, longer than the new text, yet the saved file holds only the new
    // text and the temporary is gone.
    write_text(data / "config.json.tmp", std::string(5000, 'x'));
    ASSERT_TRUE(config_file::config_save(app, "{\"a\":1}").ok());
    EXPECT_EQ(read_text(config), "{\"a\":1}");
    EXPECT_FALSE(fs::exists(data / "config.json.tmp"));
}

// Reset deletes config.json, a later load answers nullopt, and no event goes out.
TEST_F(ConfigFile, WhenResetThenTheFileGoesAndNoEventIsSent) {
    ASSERT_TRUE(config_file::config_save(app, "{}").ok());
    app.calls.clear();
    ASSERT_TRUE(config_file::config_reset(app).ok());
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(config_file::config_load(app).value(), std::nullopt);
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(ConfigFile, WhenTheBroadcastFailsThenTheFileIsSavedAndTheFailureReported) {
    // emit_error makes the fake's broadcast fail. Save still leaves the new text on disk but
    // reports the failure, so the write comes before the broadcast.
    app.emit_error = "sem janelas";
    auto saved = config_file::config_save(app, "{\"b\":2}");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "falha ao avisar as janelas do painel: sem janelas");
    EXPECT_EQ(read_text(config), "{\"b\":2}");
}

// A stored file that is not UTF-8 makes load fail, and the file is left unchanged.
TEST_F(ConfigFile, WhenTheStoredTextIsNotUtf8ThenLoadFailsAndLeavesTheFile) {
    fs::create_directories(data);
    write_text(config, "{\"a\":\"\xff\xfe\"}");
    auto loaded = config_file::config_load(app);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "falha ao ler " + config.string() + ": o arquivo não é texto UTF-8 válido");
    EXPECT_EQ(read_text(config), "{\"a\":\"\xff\xfe\"}");
}

// In each row, arrange places the obstacle, act runs one command, and expected builds the full
// message from the data path.
struct FailureCase {
    std::string name;
    // Puts something where the command needs a file or folder.
    std::function<void(const fs::path& data)> arrange;
    std::function<Status(AppHandle&)> act;
    std::function<std::string(const fs::path& data)> expected;
};

class ConfigFileFailure : public ConfigFile, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConfigFileFailure, WhenTheFileSystemRefusesThenTheMessageNamesThePathAndTheSystemCause) {
    GetParam().arrange(data);
    auto result = GetParam().act(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().expected(data));
}

// Turns load's optional result into a Status so load, save and reset share the act signature; only
// the error text is compared.
Status load(AppHandle& app) {
    auto loaded = config_file::config_load(app);
    return loaded ? Status(Done{}) : Status(Error{loaded.error()});
}
Status save(AppHandle& app) { return config_file::config_save(app, "{}"); }
Status reset(AppHandle& app) { return config_file::config_reset(app); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileFailure,
    ::testing::Values(
        FailureCase{
            "directory_is_a_file",
            [](const fs::path& data) {
                fs::create_directories(data.parent_path());
                write_text(data, "x");
            },
            save,
            [](const fs::path& data) { return "falha ao criar " + data.string() + ": File exists (os error 17)"; }},
        FailureCase{
            "parent_is_a_file",
            [](const fs::path& data) {
                fs::create_directories(data.parent_path().parent_path());
                write_text(data.parent_path(), "x");
            },
            load,
            [](const fs::path& data) { return "falha ao criar " + data.string() + ": File exists (os error 17)"; }},
        FailureCase{"config_is_a_directory_on_load",
                    [](const fs::path& data) { fs::create_directories(data / "config.json"); }, load,
                    [](const fs::path& data) {
                        return "falha ao ler " + (data / "config.json").string() + ": Is a directory (os error 21)";
                    }},
        FailureCase{"config_is_a_fifo_on_load",
                    [](const fs::path& data) {
                        fs::create_directories(data);
                        ::mkfifo((data / "config.json").c_str(), 0600);  // nobody ever writes to it
                    },
                    load,
                    [](const fs::path& data) {
                        return "falha ao ler " + (data / "config.json").string() + ": não é um arquivo comum";
                    }},
        FailureCase{"temporary_is_a_link_out_of_the_folder",
                    [](const fs::path& data) {
                        fs::create_directories(data);
                        write_text(data.parent_path() / "alvo", "original");
                        fs::create_symlink(data.parent_path() / "alvo", data / "config.json.tmp");
                    },
                    save,
                    [](const fs::path& data) {
                        return "falha ao escrever " + (data / "config.json.tmp").string() +
                               ": Too many levels of symbolic links (os error 40)";
                    }},
        FailureCase{"temporary_is_a_directory",
                    [](const fs::path& data) { fs::create_directories(data / "config.json.tmp"); }, save,
                    [](const fs::path& data) {
                        return "falha ao escrever " + (data / "config.json.tmp").string() +
                               ": Is a directory (os error 21)";
                    }},
        FailureCase{"config_is_a_directory_on_save",
                    [](const fs::path& data) { fs::create_directories(data / "config.json" / "sub"); }, save,
                    [](const fs::path& data) {
                        return "falha ao substituir " + (data / "config.json").string() +
                               ": Is a directory (os error 21)";
                    }},
        FailureCase{"config_is_a_directory_on_reset",
                    [](const fs::path& data) { fs::create_directories(data / "config.json"); }, reset,
                    [](const fs::path& data) {
                        return "falha ao apagar " + (data / "config.json").string() + ": Is a directory (os error 21)";
                    }}),
    [](const auto& test) { return test.param.name; });

TEST_F(ConfigFile, WhenTheDataDirectoryIsUnknownThenEveryCommandSaysSo) {
    // data_dir_error makes the fake report no data folder, and load, save and reset each fail with
    // that cause.
    app.data_dir_error = "HOME não definido";
    for (auto act : {load, save, reset}) {
        auto result = act(app);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "diretório de configuração indisponível: HOME não definido");
    }
}

TEST_F(ConfigFile, WhenTheRenameFailsThenTheOldFileStaysAndTheTemporaryKeepsTheNewText) {
    // A non-empty directory stands where config.json goes, so replacing it fails. The directory
    // survives and the temporary keeps the new text, so the temporary is fully written before the
    // replace.
    fs::create_directories(data / "config.json" / "sub");
    ASSERT_FALSE(config_file::config_save(app, "{\"novo\":1}").ok());
    EXPECT_EQ(read_text(data / "config.json.tmp"), "{\"novo\":1}");
    EXPECT_TRUE(fs::is_directory(data / "config.json"));
}

}  // namespace
}  // namespace voxa_plena
