#include <gtest/gtest.h>

#include "export_file.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

class ExportFile : public ::testing::Test {
protected:
    TempDir temp;
    fs::path data = temp.path() / "id.voxa-plena";
    fs::path exports = data / "exports";
    FakeApp app{data};
};

TEST_F(ExportFile, WhenExportedThenTheTextIsWrittenUntouchedAndItsAbsolutePathAnswered) {
    const std::string text = "  [12:00] presente\n";
    auto saved = export_file::export_save(app, " registro-20250101-1200.txt ", text);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), (exports / "registro-20250101-1200.txt").string());
    EXPECT_EQ(read_text(saved.value()), text);
}

TEST_F(ExportFile, WhenExportingTwiceUnderOneNameThenOnlyTheSecondTextRemains) {
    ASSERT_TRUE(export_file::export_save(app, "r.json", std::string(1000, 'a')).ok());
    ASSERT_TRUE(export_file::export_save(app, "r.json", "[]").ok());
    EXPECT_EQ(read_text(exports / "r.json"), "[]");
}

TEST_F(ExportFile, WhenTheTextIsAtTheLimitThenItIsWrittenAndOneByteMoreIsRefused) {
    std::string largest(export_file::max_export_bytes, 'z');
    ASSERT_TRUE(export_file::export_save(app, "grande.txt", largest).ok());
    EXPECT_EQ(fs::file_size(exports / "grande.txt"), 4194304u);
    auto refused = export_file::export_save(app, "maior.txt", largest + "z");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "conteúdo com 4194305 bytes; máximo 4194304");
    EXPECT_FALSE(fs::exists(exports / "maior.txt"));
}

struct RefusalCase {
    std::string name;
    std::string contents;
    std::string error;
};

class ExportRefusal : public ExportFile, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ExportRefusal, WhenRefusedThenNothingIsWritten) {
    auto saved = export_file::export_save(app, GetParam().name, GetParam().contents);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(data));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusal,
    ::testing::Values(RefusalCase{"x.csv", "a", "extensão de \"x.csv\" não permitida; esperado uma de txt, json"},
                      RefusalCase{"../x.txt", "a",
                                  "nome de arquivo inválido: \"../x.txt\"; esperado apenas o nome, sem caminhos"},
                      RefusalCase{"x.txt", " \n \r\n ", "conteúdo vazio; esperado o texto do registro"},
                      RefusalCase{"x.txt", "", "conteúdo vazio; esperado o texto do registro"}));

TEST_F(ExportFile, WhenTheExportsFolderOrTheFileIsALinkOutThenNothingIsWrittenThere) {
    const fs::path outside = temp.path() / "fora";
    fs::create_directories(outside);
    fs::create_directories(data);
    fs::create_directory_symlink(outside, exports);
    auto through_folder = export_file::export_save(app, "registro.txt", "linha");
    ASSERT_FALSE(through_folder.ok());
    EXPECT_EQ(through_folder.error(),
              "falha ao criar " + exports.string() + ": Too many levels of symbolic links (os error 40)");

    fs::remove(exports);
    fs::create_directories(exports);
    write_text(outside / "alvo.txt", "original");
    fs::create_symlink(outside / "alvo.txt", exports / "registro.txt");
    auto through_file = export_file::export_save(app, "registro.txt", "linha");
    ASSERT_FALSE(through_file.ok());
    EXPECT_EQ(through_file.error(), "falha ao gravar " + (exports / "registro.txt").string() +
                                        ": Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(fs::exists(outside / "registro.txt"));
    EXPECT_EQ(read_text(outside / "alvo.txt"), "original");
}

TEST_F(ExportFile, WhenANameHidesANulThenItIsRefusedAsAPath) {
    auto saved = export_file::export_save(app, std::string("x.sh\0.txt", 9), "linha");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "nome de arquivo inválido: \"x.sh\\0.txt\"; esperado apenas o nome, sem caminhos");
    EXPECT_FALSE(fs::exists(exports / "x.sh"));
}

TEST_F(ExportFile, WhenTheFileSystemRefusesThenEachStepNamesItsPath) {
    fs::create_directories(data);
    write_text(exports, "não é pasta");
    auto blocked = export_file::export_save(app, "a.txt", "a");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "falha ao criar " + exports.string() + ": File exists (os error 17)");

    fs::remove(exports);
    fs::create_directories(exports / "a.txt");
    auto failed = export_file::export_save(app, "a.txt", "a");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "falha ao gravar " + (exports / "a.txt").string() + ": Is a directory (os error 21)");

    app.data_dir_error = "HOME não definido";
    EXPECT_EQ(export_file::export_save(app, "a.txt", "a").error(),
              "diretório de dados indisponível: HOME não definido");
}

}  // namespace
}  // namespace voxa_plena
