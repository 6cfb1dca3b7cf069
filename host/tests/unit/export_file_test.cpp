/*
 * Exercises export_save and export_append, which write text into an "exports" folder under the
 * app's data directory, plus asset_store where both share overwrite behaviour. Each test gets a
 * fresh temporary tree through the fixture, and the data directory does not exist until a write
 * creates it, so refusals can check that nothing at all reached the disk. The cases cover name and
 * content validation, the size cap, links and FIFOs at the target, error texts naming the failing
 * path with the OS error number, and overwrites that survive a partial write or a SIGKILL with one
 * whole version of the file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "asset_store.hpp"
#include "export_file.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

// Members initialise in declaration order, so temp must stay first: data and exports are derived
// from temp.path(), and app is built from data.
class ExportFile : public ::testing::Test {
protected:
    TempDir temp;
    fs::path data = temp.path() / "id.voxa-plena";
    fs::path exports = data / "exports";
    FakeApp app{data};
};

TEST_F(ExportFile, WhenExportedThenTheTextIsWrittenUntouchedAndItsAbsolutePathAnswered) {
    const std::string text = "  [12:00] presente\n";
    // The name has surrounding spaces that are trimmed, while the text keeps its own leading
    // spaces and newline byte for byte.
    auto saved = export_file::export_save(app, " registro-20250101-1200.txt ", text);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The answer is the absolute path of the written file as a string.
    EXPECT_EQ(saved.value(), (exports / "registro-20250101-1200.txt").string());
    EXPECT_EQ(read_text(saved.value()), text);
}

TEST_F(ExportFile, WhenExportingTwiceUnderOneNameThenOnlyTheSecondTextRemains) {
    // The first text is far longer than the second, so a write that did not truncate would leave
    // trailing 'a' bytes behind "[]".
    ASSERT_TRUE(export_file::export_save(app, "r.json", std::string(1000, 'a')).ok());
    ASSERT_TRUE(export_file::export_save(app, "r.json", "[]").ok());
    EXPECT_EQ(read_text(exports / "r.json"), "[]");
}

TEST_F(ExportFile, WhenTheTextIsAtTheLimitThenItIsWrittenAndOneByteMoreIsRefused) {
    // max_export_bytes is 4194304 (4 MiB); exactly that many bytes is accepted, and 4194305 is
    // refused with both counts in the message.
    std::string largest(export_file::max_export_bytes, 'z');
    ASSERT_TRUE(export_file::export_save(app, "grande.txt", largest).ok());
    EXPECT_EQ(fs::file_size(exports / "grande.txt"), 4194304u);
    auto refused = export_file::export_save(app, "maior.txt", largest + "z");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "conteúdo com 4194305 bytes; máximo 4194304");
    // A refusal for size must happen before any file is opened, so not even an empty file is left.
    EXPECT_FALSE(fs::exists(exports / "maior.txt"));
}

struct RefusalCase {
    std::string name;
    std::string contents;
    std::string error;
};

// Parameterised over RefusalCase so each invalid name or content is checked for its exact message
// and for leaving no trace.
class ExportRefusal : public ExportFile, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ExportRefusal, WhenRefusedThenNothingIsWritten) {
    auto saved = export_file::export_save(app, GetParam().name, GetParam().contents);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), GetParam().error);
    // Not even the data directory exists afterwards, which shows validation runs before any folder
    // is created.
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
    // The exports folder is itself a link to a folder outside the data tree, so creating it must
    // refuse to follow the link.
    fs::create_directory_symlink(outside, exports);
    auto through_folder = export_file::export_save(app, "registro.txt", "linha");
    ASSERT_FALSE(through_folder.ok());
    EXPECT_EQ(through_folder.error(),
              "falha ao criar " + exports.string() + ": Too many levels of symbolic links (os error 40)");

    fs::remove(exports);
    fs::create_directories(exports);
    write_text(outside / "alvo.txt", "original");
    // Second half: the folder is real but the target name is a link to a file outside; the write
    // must not reach that file.
    fs::create_symlink(outside / "alvo.txt", exports / "registro.txt");
    auto through_file = export_file::export_save(app, "registro.txt", "linha");
    ASSERT_FALSE(through_file.ok());
    EXPECT_EQ(through_file.error(), "falha ao gravar " + (exports / "registro.txt").string() +
                                        ": Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(fs::exists(outside / "registro.txt"));
    // The link's target keeps its content and no file appears beside it outside.
    EXPECT_EQ(read_text(outside / "alvo.txt"), "original");
}

TEST_F(ExportFile, WhenANameHidesANulThenItIsRefusedAsAPath) {
    // The explicit length 9 keeps the NUL inside the string; a C path call would see only "x.sh".
    auto saved = export_file::export_save(app, std::string("x.sh\0.txt", 9), "linha");
    ASSERT_FALSE(saved.ok());
    // The NUL is shown escaped as \0 in the message, and nothing is created under the truncated
    // name.
    EXPECT_EQ(saved.error(), "nome de arquivo inválido: \"x.sh\\0.txt\"; esperado apenas o nome, sem caminhos");
    EXPECT_FALSE(fs::exists(exports / "x.sh"));
}

TEST_F(ExportFile, WhenTheFileSystemRefusesThenEachStepNamesItsPath) {
    fs::create_directories(data);
    // A regular file where the exports folder should be makes folder creation fail with EEXIST
    // (17).
    write_text(exports, "não é pasta");
    auto blocked = export_file::export_save(app, "a.txt", "a");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "falha ao criar " + exports.string() + ": File exists (os error 17)");

    fs::remove(exports);
    // A directory at the target name makes the write step fail with EISDIR (21), reported under
    // "falha ao gravar" with the file path.
    fs::create_directories(exports / "a.txt");
    auto failed = export_file::export_save(app, "a.txt", "a");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "falha ao gravar " + (exports / "a.txt").string() + ": Is a directory (os error 21)");

    // With the fake's data directory lookup failing, its text is passed through behind a fixed
    // prefix.
    app.data_dir_error = "HOME não definido";
    EXPECT_EQ(export_file::export_save(app, "a.txt", "a").error(),
              "diretório de dados indisponível: HOME não definido");
}

TEST_F(ExportFile, WhenAFifoHoldsTheNameThenAppendingIsRefusedWithoutBlocking) {
    fs::create_directories(exports);
    // No process ever opens the FIFO for reading, so an append that opened it for writing in
    // blocking mode would hang here instead of failing.
    ASSERT_EQ(::mkfifo((exports / "f.txt").c_str(), 0600), 0);
    auto added = export_file::export_append(app, "f.txt", "linha\n");
    ASSERT_FALSE(added.ok());
    // ENXIO (6) is the error a non-blocking write open of a FIFO without a reader returns.
    EXPECT_EQ(added.error(),
              "falha ao gravar " + (exports / "f.txt").string() + ": No such device or address (os error 6)");
}

// The two commands that overwrite a file of the data folder by name.
struct Overwrite {
    // Used as the instance suffix in test names.
    std::string name;
    // Folder under the data directory where this command puts its file.
    std::string folder;
    // Both commands adapted to one signature so the overwrite tests can run unchanged against
    // each.
    std::function<Status(AppHandle&, const std::string& contents)> write;
};

class Overwriting : public ExportFile, public ::testing::WithParamInterface<Overwrite> {};

// Adapts export_save's result to a Status, dropping the returned path.
Status save_export(AppHandle& app, const std::string& contents) {
    auto saved = export_file::export_save(app, "e.txt", contents);
    // Success maps to Done and failure keeps the command's error text.
    return saved ? Status(Done{}) : Status(Error{saved.error()});
}

Status store_asset(AppHandle& app, const std::string& contents) {
    // Assets take any bytes; "e.txt" is not one of their names, so the same bytes go under e.png.
    auto stored = asset_store::asset_store(
        app, "e.png", std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    return stored ? Status(Done{}) : Status(Error{stored.error()});
}

// A first write creates the file with known text; a second, larger write is made to fail part way,
// and the old text must remain with no leftover file beside it.
TEST_P(Overwriting, WhenTheNewBytesCannotAllBeWrittenThenTheOldFileStaysWhole) {
    const std::string old_text = "registro antigo\n";
    ASSERT_TRUE(GetParam().write(app, old_text).ok());
    // Assets are written as e.png and exports as e.txt, matching the two adapters above.
    fs::path file = data / GetParam().folder / (GetParam().folder == "assets" ? "e.png" : "e.txt");
    {
        // As a full disk does: the write stops part way.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process; ignoring it makes a write past the limit
        // fail with EFBIG ("File too large") instead.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit is lowered to 4096 bytes, so the 65536-byte write cannot complete
        // and the saved limit can be restored.
        lowered.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        auto refused = GetParam().write(app, std::string(65536, 'n'));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find("File too large"), std::string::npos) << refused.error();
    }
    EXPECT_EQ(read_text(file), old_text);
    std::vector<std::string> names;
    // The folder listing must hold only the target file, so no partly written sibling is left by
    // the failed write.
    for (const auto& item : fs::directory_iterator(file.parent_path())) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{file.filename()});
}

TEST_P(Overwriting, WhenTheProcessIsKilledMidOverwriteThenTheFileHoldsOneWholeVersion) {
    // Each version is 1 MiB of a single letter, large enough that a write takes measurable time
    // and a torn file would show mixed letters or a short size.
    const std::string first(1 << 20, 'a');
    const std::string second(1 << 20, 'b');
    ASSERT_TRUE(GetParam().write(app, first).ok());
    fs::path file = data / GetParam().folder / (GetParam().folder == "assets" ? "e.png" : "e.txt");
    // A fixed seed makes the sequence of kill delays the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never returns; it alternates versions so every write changes the content,
            // and it is stopped only by SIGKILL.
            for (int n = 0;; ++n) (void)GetParam().write(app, n % 2 ? first : second);
        }
        // The delay is 2000 plus 0 to 19999 microseconds, so the kill lands between 2 ms and just
        // under 22 ms into the loop.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string left = read_text(file);
        // Anything other than one of the two exact versions means a kill left a mixed or truncated
        // file.
        ASSERT_TRUE(left == first || left == second) << "round " << round << ": " << left.size() << " bytes";
    }
}

// The row's name becomes the instance suffix, e.g. Stores/Overwriting.X/export and .../asset.
INSTANTIATE_TEST_SUITE_P(Stores, Overwriting,
                         ::testing::Values(Overwrite{"export", "exports", save_export},
                                           Overwrite{"asset", "assets", store_asset}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace voxa_plena
