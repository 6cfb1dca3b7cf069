/*
 * Tests the session ledger: open_session names a .jsonl file after the host's start time, append
 * validates a batch of 1 to 500 entries and writes each as one line into the ledger folder of the
 * data directory, and read pages through the file from a position, answering entries, next and
 * done. A session keeps its own file: when the path is replaced, appending starts a new file in
 * the folder while reading stays on the file it already holds. The cases cover paging across
 * chunks, torn or overly deep lines, links and FIFOs, partial writes from a size limit or a full
 * disk, and each validation message.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <fstream>

#include "export_file.hpp"
#include "fake_app.hpp"
#include "json_text.hpp"
#include "ledger.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;
using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// 2024-05-01T23:15:03.042Z
const system_clock::time_point start{milliseconds(1714605303042)};

// One valid gift entry; "at" is the start time plus n milliseconds, the level follows the status
// (info when accepted, warn otherwise) and points cycle through 0, 1, 2.
json gift(int n, const std::string& status = "accepted") {
    return {{"at", 1714605303042 + n},
            {"kind", "gift"},
            {"level", status == "accepted" ? "info" : "warn"},
            {"test", false},
            {"sessionId", "s-1"},
            {"roundStartedAt", 1714605300000},
            {"message", "presente " + std::to_string(n)},
            {"status", status},
            {"points", n % 3},
            {"viewer", "fulano"}};
}

// Joins the entries as JSON Lines, one compact dump and a newline each, which is the format append
// is expected to write.
std::string lines(const json& entries) {
    std::string text;
    for (const auto& entry : entries) text += entry.dump() + "\n";
    return text;
}

// Statuses alternate by index, accepted on even and ignored on odd, e.g. gifts(0, 3) gives
// accepted, ignored, accepted.
json gifts(int from, int count) {
    json batch = json::array();
    for (int i = from; i < from + count; ++i) batch.push_back(gift(i, i % 2 ? "ignored" : "accepted"));
    return batch;
}

class Ledger : public ::testing::Test {
protected:
    // Every entry of the session, read back page by page as the panel does.
    json read_all() {
        json all = json::array();
        // Position 0 is the start of the session's file; each page's next becomes the following
        // request.
        json from = 0;
        for (;;) {
            auto page = ledger::read(session, from);
            EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error());
            // Stopping on the first error keeps a failing read from looping forever.
            if (!page.ok()) return all;
            for (auto& entry : page.value()["entries"]) all.push_back(entry);
            if (page.value()["done"] == true) return all;
            from = page.value()["next"];
        }
    }

    TempDir temp;
    fs::path data = temp.path() / "id.voxa-plena";
    // The file name is the start time written in compact UTC form with milliseconds, as
    // open_session does for start.
    fs::path file = data / "ledger" / "20240501T231503.042Z.jsonl";
    FakeApp app{data};
    // Opening a session writes nothing; the folder and file appear only on the first append.
    ledger::Ledger session = ledger::open_session(start);
    // A default steady time point, passed unchanged to every append in these tests.
    ledger::SteadyClock::time_point now{};
};

TEST_F(Ledger, WhenBatchesAreAppendedThenEachEntryIsOneLineOfTheSessionFileInOrder) {
    // append answers the number of entries written, one per batch member.
    ASSERT_EQ(ledger::append(app, session, gifts(0, 3), now).value(), 3u);
    ASSERT_EQ(ledger::append(app, session, gifts(3, 2), now).value(), 2u);
    std::string expected;
    for (const auto& entry : gifts(0, 5)) expected += entry.dump() + "\n";
    EXPECT_EQ(read_text(file), expected);
    EXPECT_EQ(read_all(), gifts(0, 5));
}

TEST_F(Ledger, WhenTheHostStartsAgainThenTheNewSessionHasItsOwnFileAndTheOldOneStays) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    // Two hours later the name rolls past midnight into the next day, so each host start gets a
    // distinct file.
    ledger::Ledger next = ledger::open_session(start + std::chrono::hours(2));
    EXPECT_EQ(next.file_name, "20240502T011503.042Z.jsonl");
    ASSERT_TRUE(ledger::append(app, next, gifts(10, 1), now).ok());
    EXPECT_EQ(read_text(data / "ledger" / next.file_name), gifts(10, 1)[0].dump() + "\n");
    // The fixture's session still reads only its own two entries; the new session's line is in
    // another file.
    EXPECT_EQ(read_all(), gifts(0, 2));
}

TEST_F(Ledger, WhenTheSessionOutgrowsOneReadThenPagesFollowEachOtherWithoutLosingALine) {
    int written = 0;
    // Batches of 500 go in until the file is more than two read chunks plus 100 bytes, so reading
    // takes at least three pages; while the file is absent the condition is true so the first
    // batch always runs.
    while (fs::exists(file) ? fs::file_size(file) < 2 * ledger::read_chunk_bytes + 100 : true) {
        ASSERT_TRUE(ledger::append(app, session, gifts(written, 500), now).ok());
        written += 500;
    }
    json all = read_all();
    // Every entry must come back once across the page boundaries, and the last one must be the
    // last written.
    ASSERT_EQ(all.size(), static_cast<size_t>(written));
    EXPECT_EQ(all.back(), gifts(written - 1, 1)[0]);
}

TEST_F(Ledger, WhenTheLastLineWasTornByACrashThenReadingSkipsItAndTheWholeLinesRemain) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    // A line without its newline, as a crash mid-write leaves, is added behind the two whole
    // lines.
    std::ofstream(file, std::ios::app) << "{\"at\":1,\"kind\":\"gi";
    EXPECT_EQ(read_all(), gifts(0, 2));
}

TEST_F(Ledger, WhenNothingWasAppendedThenReadingAnswersAnEmptySession) {
    // An empty session answers no entries, next 0 and done true, even though the file does not
    // exist yet.
    EXPECT_EQ(ledger::read(session, 0).value(), (json{{"entries", json::array()}, {"next", 0}, {"done", true}}));
    // A negative position is refused with the value shown.
    EXPECT_EQ(ledger::read(session, -1).error(),
              "posição do registro inválida; esperado um inteiro não negativo; recebido -1");
}

TEST_F(Ledger, WhenTheLedgerFolderIsALinkThenNothingIsWrittenThroughIt) {
    fs::create_directories(data);
    fs::create_directories(temp.path() / "fora");
    // The ledger folder is a link to a folder outside the data tree, so opening it must fail and
    // nothing may land outside.
    fs::create_directory_symlink(temp.path() / "fora", data / "ledger");
    auto refused = ledger::append(app, session, gifts(0, 1), now);
    ASSERT_FALSE(refused.ok());
    // Only the prefix is checked because the OS error text after it may vary.
    EXPECT_TRUE(refused.error().starts_with("falha ao abrir " + (data / "ledger").string() + ": ")) << refused.error();
    EXPECT_TRUE(fs::is_empty(temp.path() / "fora"));
}

struct Replacement {
    std::string name;
    // Takes the session's file away from under the open descriptor.
    std::function<void(const fs::path& file, const fs::path& outside)> replace;
};

class LedgerReplaced : public Ledger, public ::testing::WithParamInterface<Replacement> {};

// After the file is replaced, the next append must open a fresh file in the ledger folder, write
// only the new batch there, and leave the outside file empty; reading then shows only the new
// batch.
TEST_P(LedgerReplaced, WhenTheSessionFileIsTakenAwayThenTheNextBatchStartsANewFileAndNothingLeavesTheFolder) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    fs::path outside = temp.path() / "fora.jsonl";
    write_text(outside, "");
    GetParam().replace(file, outside);
    auto appended = ledger::append(app, session, gifts(2, 3), now);
    ASSERT_TRUE(appended.ok()) << appended.error();
    // session.file changed, so append moved on to a new name instead of reusing the replaced path.
    EXPECT_NE(session.file, file);
    EXPECT_EQ(session.file.parent_path(), data / "ledger");
    EXPECT_EQ(read_text(session.file), lines(gifts(2, 3)));
    EXPECT_EQ(read_all(), gifts(2, 3));
    EXPECT_EQ(read_text(outside), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerReplaced,
                         ::testing::Values(Replacement{"deleted",
                                                       [](const fs::path& file, const fs::path&) { fs::remove(file); }},
                                           Replacement{"link_out",
                                                       [](const fs::path& file, const fs::path& outside) {
                                                           fs::remove(file);
                                                           // A link at the old name pointing outside must not
                                                           // be followed by the new append.
                                                           fs::create_symlink(outside, file);
                                                       }},
                                           Replacement{"fifo",
                                                       [](const fs::path& file, const fs::path&) {
                                                           fs::remove(file);
                                                           // A FIFO at the old name must not be opened for
                                                           // writing, which would block without a reader.
                                                           ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                                                       }},
                                           Replacement{"other_file",
                                                       [](const fs::path& file, const fs::path&) {
                                                           fs::remove(file);
                                                           // A new empty regular file under the same name is
                                                           // still a different file from the one the session
                                                           // held.
                                                           write_text(file, "");
                                                       }}),
                         [](const auto& row) { return row.param.name; });

TEST_F(Ledger, WhenThePathsAreTurnedAwayAfterAppendingThenReadingStaysOnTheSessionsOwnFile) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    // A FIFO where the file was, then the whole folder swapped for a link to a look-alike outside.
    fs::rename(file, file.string() + ".old");
    // The rename keeps the real file reachable under another name, and a FIFO now sits at the
    // session's path; reading must not open it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(read_all(), gifts(0, 2));
    fs::path outside = temp.path() / "fora";
    fs::create_directories(outside);
    write_text(outside / file.filename(), lines(gifts(100, 1)));
    // The whole folder is swapped for a link to a look-alike holding a different entry; reading
    // still returns the session's two entries.
    fs::rename(data / "ledger", data / "ledger.old");
    fs::create_directory_symlink(outside, data / "ledger");
    EXPECT_EQ(read_all(), gifts(0, 2));
}

TEST_F(Ledger, WhenALineNestsFarTooDeepThenReadingPassesItOverAndTheAnswerStillSerialises) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 1), now).ok());
    // Two bad lines go in between appends: one nesting 100000 arrays inside "at", one of 100000
    // unclosed braces.
    std::ofstream(file, std::ios::app) << "{\"at\":" << std::string(100000, '[') << std::string(100000, ']') << "}\n"
                                       << std::string(100000, '{') << "\n";
    // The second bad line ends with a newline, so this append starts on its own line.
    ASSERT_TRUE(ledger::append(app, session, gifts(1, 1), now).ok());
    auto page = ledger::read(session, 0);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page.value()["entries"], gifts(0, 2));
    // The page serialises to under 1000 bytes, so neither deep line is carried in the answer in
    // any large form.
    EXPECT_LT(json_text(page.value()).size(), 1000u);
}

// A file that cannot grow past `limit` bytes, as a full disk refuses a write part way.
struct FileSizeLimit {
    // Saves the current limit, ignores SIGXFSZ so exceeding the limit fails the write with EFBIG
    // instead of ending the process, and lowers only the soft limit.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit and then the signal action, so leaving the scope lifts the limit even
    // after a failed ASSERT.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

// A tmpfs of 64 KiB under the data folder; nullopt where mounting is not allowed.
struct SmallDisk {
    // The mount point is created first; mounting needs privileges, so mounted is false where it is
    // refused.
    explicit SmallDisk(const fs::path& at) : path(at) {
        fs::create_directories(at);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        // A lazy detach unmounts even while files in it may still be open.
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool mounted = false;
};

TEST_F(Ledger, WhenTheFileCannotGrowThenARefusedBatchLeavesTheFileAsItWasAndItsRetryIsWrittenOnce) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 3), now).ok());
    const std::string before = read_text(file);
    {
        // The limit leaves room for about a line and a half, so the five-line batch stops part
        // way.
        FileSizeLimit limit(before.size() + 300);  // room for a line and a half
        auto refused = ledger::append(app, session, gifts(3, 5), now);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().starts_with("falha ao gravar " + file.string() + ": File too large"))
            << refused.error();
        // The refused batch leaves the file byte for byte as before, with no partial line.
        EXPECT_EQ(read_text(file), before);
    }
    // With the limit lifted the same batch succeeds, and the next read shows each of entries 0 to
    // 8 exactly once.
    ASSERT_TRUE(ledger::append(app, session, gifts(3, 5), now).ok());
    ASSERT_TRUE(ledger::append(app, session, gifts(8, 1), now).ok());
    EXPECT_EQ(read_all(), gifts(0, 9));
}

TEST_F(Ledger, WhenTheDiskIsFullThenEveryRefusedBatchLeavesWholeLinesOnlyAndNoneIsWrittenTwice) {
    // The small tmpfs is mounted over the whole data folder, so the ledger file fills it after a
    // few batches.
    SmallDisk disk(data);
    if (!disk.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root); the size-limit case covers it";
    json accepted = json::array();
    int refusals = 0;
    // Batches of 7 follow each other without overlap (n to n+6), stopping after three refusals or
    // when n reaches 10000.
    for (int n = 0; refusals < 3 && n < 10000; n += 7) {
        // The page retries a refused batch once before moving on to the next one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto appended = ledger::append(app, session, gifts(n, 7), now);
            if (appended.ok()) {
                for (const auto& entry : gifts(n, 7)) accepted.push_back(entry);
                break;
            }
            ++refusals;
            EXPECT_NE(appended.error().find("No space left on device"), std::string::npos) << appended.error();
            std::string text = read_text(file);
            // After a refusal the file is empty or ends with a newline, so no torn line is left
            // for the retry to follow.
            EXPECT_TRUE(text.empty() || text.back() == '\n');
        }
    }
    ASSERT_GE(refusals, 3);
    // Only the batches reported as written come back, so a refused batch left no entries and a
    // retried one is not duplicated.
    EXPECT_EQ(read_all(), accepted);
}

struct BatchCase {
    std::string name;
    json entries;
    std::string error;
};

class LedgerRefusal : public Ledger, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(LedgerRefusal, WhenABatchIsRefusedThenNoneOfItIsWritten) {
    // Each case's batch must be refused with its exact message.
    auto refused = ledger::append(app, session, GetParam().entries, now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), GetParam().error);
    // The ledger folder was never created, so validation of the whole batch happens before any
    // file work.
    EXPECT_FALSE(fs::exists(data / "ledger"));
}

json with(json entry, const std::string& member, json value) {
    // The batch puts a valid gift first and the altered entry second, so the message names entry 1
    // and shows one bad entry refuses the whole batch.
    entry[member] = std::move(value);
    return json::array({gift(0), std::move(entry)});
}

json without(json entry, const std::string& member) {
    // The batch holds only the altered entry, so the message names entry 0.
    entry.erase(member);
    return json::array({std::move(entry)});
}

// Common prefix of the batch-shape messages; the shown value is the JSON text, or the count when
// it is a list.
const std::string batch_expected = "entradas do registro inválidas; esperado uma lista de 1 a 500 entradas; recebido ";
const std::string second = "entrada 1 do registro inválida: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerRefusal,
    ::testing::Values(
        BatchCase{"absent", json(), batch_expected + "null"},
        BatchCase{"object", json::object(), batch_expected + "{}"},
        BatchCase{"empty", json::array(), batch_expected + "0 entradas"},
        BatchCase{"too_many", gifts(0, 501), batch_expected + "501 entradas"},
        BatchCase{"not_an_object", json::array({gift(0), "x"}), second + "esperado um objeto; recebido \"x\""},
        BatchCase{"test_flag", with(gift(1), "test", "sim"),
                  second + "membro \"test\" inválido; esperado true ou false; recebido \"sim\""},
        BatchCase{"missing_kind", without(gift(1), "kind"), "entrada 0 do registro inválida: membro \"kind\" ausente"},
        BatchCase{"unknown_kind", with(gift(1), "kind", "debug"),
                  second + "membro \"kind\" inválido; esperado um de session, connection, round, gift, error, export; "
                           "recebido \"debug\""},
        BatchCase{"level", with(gift(1), "level", "fatal"),
                  second + "membro \"level\" inválido; esperado um de info, warn, error; recebido \"fatal\""},
        BatchCase{"at", with(gift(1), "at", "ontem"),
                  second + "membro \"at\" inválido; esperado um número de milissegundos; recebido \"ontem\""},
        BatchCase{"long_message", with(gift(1), "message", std::string(8001, 'a')),
                  second + "membro \"message\" inválido; esperado texto de até 8000 caracteres; recebido \"" +
                      std::string(79, 'a') + "…"},
        BatchCase{"long_session", with(gift(1), "sessionId", std::string(41, 's')),
                  second + "membro \"sessionId\" inválido; esperado texto de até 40 caracteres; recebido \"" +
                      std::string(41, 's') + "\""},
        BatchCase{
            "field", with(gift(1), "viewer", json::array({"a"})),
            second + "membro \"viewer\" inválido; esperado um número ou texto de até 60 caracteres; recebido [\"a\"]"},
        BatchCase{"unknown_member", with(gift(1), "path", "../../x"), second + "membro \"path\" desconhecido"}),
    [](const auto& row) { return row.param.name; });

TEST_F(Ledger, WhenTheSessionHasTestEntriesAndRoundEndsThenTheyAreKeptAsGiven) {
    json test_gift = gift(1);
    test_gift["test"] = true;
    // A round entry carries its own extra members, which are accepted and stored as given.
    json round_end = {{"at", 1714605303999},
                      {"kind", "round"},
                      {"level", "info"},
                      {"test", false},
                      {"sessionId", "s-1"},
                      {"roundStartedAt", 1714605300000},
                      {"message", "rodada encerrada: 638 × 733 · 13 venceu · tempo esgotado"},
                      {"status", "ended"},
                      {"reason", "time"},
                      {"voxa", "right"},
                      {"round", 3},
                      {"left", 638},
                      {"right", 733},
                      {"winner", "13"}};
    json batch = json::array({test_gift, round_end});
    ASSERT_EQ(ledger::append(app, session, batch, now).value(), 2u);
    // Both entries come back unchanged, including the test flag set to true.
    EXPECT_EQ(read_all(), batch);
}

TEST_F(Ledger, WhenTextsCountCharactersThenAccentedLettersCountOnceEach) {
    json entry = gift(0);
    // Twenty ASCII letters plus twenty "ã" make 40 characters but 60 bytes, since each "ã" takes
    // two bytes in UTF-8.
    entry["sessionId"] = std::string(20, 'a') + [] {
        std::string accented;
        for (int i = 0; i < 20; ++i) accented += "ã";
        return accented;
    }();
    // The value passes the 40-character limit for sessionId, so the limit counts characters, not
    // bytes.
    EXPECT_TRUE(ledger::check_entry(entry).ok());
}

TEST_F(Ledger, WhenAnExportGrowsByPartsThenEachPartFollowsTheFirstAndALinkIsNeverFollowed) {
    ASSERT_TRUE(export_file::export_save(app, "r.txt", "a\n").ok());
    // Appending adds the text to the end of an existing export and answers its absolute path.
    auto added = export_file::export_append(app, "r.txt", "b\n");
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added.value(), (data / "exports" / "r.txt").string());
    EXPECT_EQ(read_text(data / "exports" / "r.txt"), "a\nb\n");
    fs::create_symlink(data / "exports" / "r.txt", data / "exports" / "link.txt");
    // Appending through a link to an existing export is refused.
    EXPECT_FALSE(export_file::export_append(app, "link.txt", "c\n").ok());
    // Appending to a name that was never exported is refused, so append only extends a file
    // export_save created.
    EXPECT_FALSE(export_file::export_append(app, "novo.txt", "c\n").ok());
    EXPECT_EQ(export_file::export_append(app, "r.txt", " \n").error(), "conteúdo vazio; esperado o texto do registro");
    // None of the refused appends changed the file.
    EXPECT_EQ(read_text(data / "exports" / "r.txt"), "a\nb\n");
}

}  // namespace
}  // namespace voxa_plena
