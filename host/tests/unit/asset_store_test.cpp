/*
 * Checks asset_root, asset_store and asset_remove against a FakeApp whose data directory is inside
 * a temporary directory. Stored names are trimmed and kept to a bare name with an allowed
 * extension. Contents must be non-empty and at most the size cap. Every refusal of the name or the
 * contents happens before the file system is touched. Symbolic links are never written through or
 * followed, a FIFO is refused without waiting, and each file system failure names its path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "asset_store.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

class AssetStore : public ::testing::Test {
protected:
    TempDir temp;
    fs::path data = temp.path() / "id.voxa-plena";
    fs::path assets = data / "assets";
    // data is declared before app, so the FakeApp gets an already built path.
    FakeApp app{data};
    // The bytes include 0 and 255, so the stored file must match byte for byte past a NUL.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0, 255};
};

TEST_F(AssetStore, WhenFirstAskedForTheRootThenTheFolderIsCreatedAndItsAbsolutePathAnswered) {
    auto root = asset_store::asset_root(app);
    ASSERT_TRUE(root.ok()) << root.error();
    EXPECT_EQ(root.value(), assets.string());
    EXPECT_TRUE(fs::is_directory(assets));
}

TEST_F(AssetStore, WhenStoredThenTheTrimmedNameHoldsExactlyTheBytes) {
    // Spaces are trimmed from both ends, and the trimmed name is both the answer and the file
    // name.
    auto stored = asset_store::asset_store(app, "  foto.png  ", png);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored.value(), "foto.png");
    EXPECT_EQ(read_text(assets / "foto.png"), std::string(png.begin(), png.end()));
}

TEST_F(AssetStore, WhenTheSameNameIsStoredTwiceThenTheSecondReplacesTheFirstEntirely) {
    // A 100-byte file replaced by 2 bytes ends up exactly 2 bytes long, so the second write
    // truncates. An upper-case extension is accepted as it stands.
    ASSERT_TRUE(asset_store::asset_store(app, "SOM.MP3", std::vector<std::uint8_t>(100, 1)).ok());
    ASSERT_TRUE(asset_store::asset_store(app, "SOM.MP3", std::vector<std::uint8_t>{7, 8}).ok());
    EXPECT_EQ(read_text(assets / "SOM.MP3"), "\x07\x08");
}

TEST_F(AssetStore, WhenTheSizeIsAtTheLimitThenItIsStoredAndOneByteMoreIsRefused) {
    // The cap is 16777216 bytes, which is 2^24. One byte more is refused, and the refusal reports
    // 16777217.
    std::vector<std::uint8_t> largest(asset_store::max_asset_bytes, 0x5a);
    ASSERT_TRUE(asset_store::asset_store(app, "grande.wav", largest).ok());
    EXPECT_EQ(fs::file_size(assets / "grande.wav"), 16777216u);
    largest.push_back(0);
    auto refused = asset_store::asset_store(app, "maior.wav", largest);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "arquivo \"maior.wav\" com 16777217 bytes; máximo 16777216");
    EXPECT_FALSE(fs::exists(assets / "maior.wav"));
}

struct RefusalCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

class AssetStoreRefusal : public AssetStore, public ::testing::WithParamInterface<RefusalCase> {};

// The data directory must not even exist afterwards, which shows that validation precedes the
// creation of any folder.
TEST_P(AssetStoreRefusal, WhenRefusedThenNothingIsWrittenAndTheNameComesFirst) {
    auto stored = asset_store::asset_store(app, GetParam().name, GetParam().bytes);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(data)) << "refusals happen before the file system is touched";
}

// The allowed extensions in the order the refusal lists them.
const std::string extensions = "png, jpg, jpeg, webp, mp3, wav, ogg";

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetStoreRefusal,
    ::testing::Values(
        RefusalCase{
            "sub/foto.png", {}, "nome de arquivo inválido: \"sub/foto.png\"; esperado apenas o nome, sem caminhos"},
        RefusalCase{"a..b.png", {1}, "nome de arquivo inválido: \"a..b.png\"; esperado apenas o nome, sem caminhos"},
        RefusalCase{"..", {1}, "nome de arquivo inválido: \"..\"; esperado apenas o nome, sem caminhos"},
        RefusalCase{"foto.gif", {1}, "extensão de \"foto.gif\" não permitida; esperado uma de " + extensions},
        RefusalCase{".png", {1}, "extensão de \".png\" não permitida; esperado uma de " + extensions},
        RefusalCase{"foto", {1}, "extensão de \"foto\" não permitida; esperado uma de " + extensions},
        RefusalCase{" vazio.ogg ", {}, "arquivo \"vazio.ogg\" vazio; esperado o conteúdo do arquivo importado"}));

TEST_F(AssetStore, WhenRemovingThenTheFileGoesAndAMissingFileCountsAsRemoved) {
    ASSERT_TRUE(asset_store::asset_store(app, "foto.png", png).ok());
    ASSERT_TRUE(asset_store::asset_remove(app, " foto.png ").ok());
    EXPECT_FALSE(fs::exists(assets / "foto.png"));
    // Removing a name that never existed succeeds.
    EXPECT_TRUE(asset_store::asset_remove(app, "nunca.png").ok());
}

TEST_F(AssetStore, WhenRemovingANameWithAForeignExtensionThenItIsRefused) {
    auto removed = asset_store::asset_remove(app, "x.exe");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "extensão de \"x.exe\" não permitida; esperado uma de " + extensions);
}

TEST_F(AssetStore, WhenANameHidesANulThenNeitherStoreNorRemoveTouchTheShortName) {
    fs::create_directories(assets);
    write_text(assets / "keep.txt", "fica");
    // The explicit lengths keep the embedded NUL in the strings, and the refusal shows it escaped
    // as \0. So "keep.txt" must survive and "evil.sh" must never appear.
    const std::string stored_name("evil.sh\0.png", 12);
    const std::string removed_name("keep.txt\0.png", 13);
    auto stored = asset_store::asset_store(app, stored_name, png);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "nome de arquivo inválido: \"evil.sh\\0.png\"; esperado apenas o nome, sem caminhos");
    auto removed = asset_store::asset_remove(app, removed_name);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "nome de arquivo inválido: \"keep.txt\\0.png\"; esperado apenas o nome, sem caminhos");
    EXPECT_FALSE(fs::exists(assets / "evil.sh"));
    EXPECT_EQ(read_text(assets / "keep.txt"), "fica");
}

// What a link may point at: a file outside the data folder, or another folder altogether.
class AssetStoreLinks : public AssetStore {
protected:
    fs::path outside = temp.path() / "fora";
    void SetUp() override {
        fs::create_directories(outside);
        write_text(outside / "victim.png", "original");
    }
};

// Writing through the link fails with errno 40 (ELOOP), so the open does not follow links. Removal
// deletes the link itself and leaves the target with its original text.
TEST_F(AssetStoreLinks, WhenAStoredNameIsALinkOutThenItIsNeitherWrittenThroughNorFollowedOnRemove) {
    fs::create_directories(assets);
    fs::create_symlink(outside / "victim.png", assets / "victim.png");
    auto stored = asset_store::asset_store(app, "victim.png", png);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "falha ao gravar " + (assets / "victim.png").string() +
                                  ": Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_text(outside / "victim.png"), "original");
    ASSERT_TRUE(asset_store::asset_remove(app, "victim.png").ok());
    EXPECT_FALSE(fs::is_symlink(assets / "victim.png")) << "the link itself goes";
    EXPECT_EQ(read_text(outside / "victim.png"), "original");
}

// When the assets folder is a link, all three commands fail at the same folder step with the same
// message, and nothing lands in the outside folder.
TEST_F(AssetStoreLinks, WhenTheAssetsFolderIsALinkThenEveryCommandRefusesIt) {
    fs::create_directories(data);
    fs::create_directory_symlink(outside, assets);
    const std::string refusal =
        "falha ao criar " + assets.string() + ": Too many levels of symbolic links (os error 40)";
    EXPECT_EQ(asset_store::asset_root(app).error(), refusal);
    EXPECT_EQ(asset_store::asset_store(app, "novo.png", png).error(), refusal);
    EXPECT_EQ(asset_store::asset_remove(app, "victim.png").error(), refusal);
    EXPECT_FALSE(fs::exists(outside / "novo.png"));
    EXPECT_EQ(read_text(outside / "victim.png"), "original");
}

// The FIFO is refused as not a regular file, and the store must return rather than wait for a
// writer or reader.
TEST_F(AssetStore, WhenAFifoHoldsTheNameThenTheStoreIsRefusedWithoutBlocking) {
    fs::create_directories(assets);
    ASSERT_EQ(::mkfifo((assets / "fila.png").c_str(), 0600), 0);
    auto stored = asset_store::asset_store(app, "fila.png", png);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "falha ao gravar " + (assets / "fila.png").string() + ": não é um arquivo comum");
}

// Three failure points are checked in turn. An assets path that is a file gives errno 17 on
// creation. A foto.png that is a non-empty directory gives errno 21 both on write and on remove. A
// data directory error from the application is reported with its own prefix.
TEST_F(AssetStore, WhenTheFileSystemRefusesThenEachStepNamesItsPath) {
    fs::create_directories(data);
    write_text(assets, "não é pasta");
    auto root = asset_store::asset_root(app);
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error(), "falha ao criar " + assets.string() + ": File exists (os error 17)");

    fs::remove(assets);
    fs::create_directories(assets / "foto.png" / "dentro");
    auto stored = asset_store::asset_store(app, "foto.png", png);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "falha ao gravar " + (assets / "foto.png").string() + ": Is a directory (os error 21)");
    auto removed = asset_store::asset_remove(app, "foto.png");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "falha ao apagar " + (assets / "foto.png").string() + ": Is a directory (os error 21)");

    app.data_dir_error = "HOME não definido";
    EXPECT_EQ(asset_store::asset_root(app).error(), "diretório de dados indisponível: HOME não definido");
}

}  // namespace
}  // namespace voxa_plena
