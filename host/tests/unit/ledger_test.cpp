#include <gtest/gtest.h>

#include <fstream>

#include "export_file.hpp"
#include "fake_app.hpp"
#include "ledger.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;
using test_support::FakeApp;
using test_support::read_text;
using test_support::TempDir;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// 2024-05-01T23:15:03.042Z
const system_clock::time_point start{milliseconds(1714605303042)};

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
        json from = 0;
        for (;;) {
            auto page = ledger::read(session, from);
            EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error());
            if (!page.ok()) return all;
            for (auto& entry : page.value()["entries"]) all.push_back(entry);
            if (page.value()["done"] == true) return all;
            from = page.value()["next"];
        }
    }

    TempDir temp;
    fs::path data = temp.path() / "id.voxa-plena";
    fs::path file = data / "ledger" / "20240501T231503.042Z.jsonl";
    FakeApp app{data};
    ledger::Ledger session = ledger::open_session(start);
    ledger::SteadyClock::time_point now{};
};

TEST_F(Ledger, WhenBatchesAreAppendedThenEachEntryIsOneLineOfTheSessionFileInOrder) {
    ASSERT_EQ(ledger::append(app, session, gifts(0, 3), now).value(), 3u);
    ASSERT_EQ(ledger::append(app, session, gifts(3, 2), now).value(), 2u);
    std::string expected;
    for (const auto& entry : gifts(0, 5)) expected += entry.dump() + "\n";
    EXPECT_EQ(read_text(file), expected);
    EXPECT_EQ(read_all(), gifts(0, 5));
}

TEST_F(Ledger, WhenTheHostStartsAgainThenTheNewSessionHasItsOwnFileAndTheOldOneStays) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    ledger::Ledger next = ledger::open_session(start + std::chrono::hours(2));
    EXPECT_EQ(next.file_name, "20240502T011503.042Z.jsonl");
    ASSERT_TRUE(ledger::append(app, next, gifts(10, 1), now).ok());
    EXPECT_EQ(read_text(data / "ledger" / next.file_name), gifts(10, 1)[0].dump() + "\n");
    EXPECT_EQ(read_all(), gifts(0, 2));
}

TEST_F(Ledger, WhenTheSessionOutgrowsOneReadThenPagesFollowEachOtherWithoutLosingALine) {
    int written = 0;
    while (fs::exists(file) ? fs::file_size(file) < 2 * ledger::read_chunk_bytes + 100 : true) {
        ASSERT_TRUE(ledger::append(app, session, gifts(written, 500), now).ok());
        written += 500;
    }
    json all = read_all();
    ASSERT_EQ(all.size(), static_cast<size_t>(written));
    EXPECT_EQ(all.back(), gifts(written - 1, 1)[0]);
}

TEST_F(Ledger, WhenTheLastLineWasTornByACrashThenReadingSkipsItAndTheWholeLinesRemain) {
    ASSERT_TRUE(ledger::append(app, session, gifts(0, 2), now).ok());
    std::ofstream(file, std::ios::app) << "{\"at\":1,\"kind\":\"gi";
    EXPECT_EQ(read_all(), gifts(0, 2));
}

TEST_F(Ledger, WhenNothingWasAppendedThenReadingAnswersAnEmptySession) {
    EXPECT_EQ(ledger::read(session, 0).value(), (json{{"entries", json::array()}, {"next", 0}, {"done", true}}));
    EXPECT_EQ(ledger::read(session, -1).error(),
              "posição do registro inválida; esperado um inteiro não negativo; recebido -1");
}

TEST_F(Ledger, WhenTheLedgerFolderIsALinkThenNothingIsWrittenThroughIt) {
    fs::create_directories(data);
    fs::create_directories(temp.path() / "fora");
    fs::create_directory_symlink(temp.path() / "fora", data / "ledger");
    auto refused = ledger::append(app, session, gifts(0, 1), now);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("falha ao abrir " + (data / "ledger").string() + ": ")) << refused.error();
    EXPECT_TRUE(fs::is_empty(temp.path() / "fora"));
}

struct BatchCase {
    std::string name;
    json entries;
    std::string error;
};

class LedgerRefusal : public Ledger, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(LedgerRefusal, WhenABatchIsRefusedThenNoneOfItIsWritten) {
    auto refused = ledger::append(app, session, GetParam().entries, now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(data / "ledger"));
}

json with(json entry, const std::string& member, json value) {
    entry[member] = std::move(value);
    return json::array({gift(0), std::move(entry)});
}

json without(json entry, const std::string& member) {
    entry.erase(member);
    return json::array({std::move(entry)});
}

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
    EXPECT_EQ(read_all(), batch);
}

TEST_F(Ledger, WhenTextsCountCharactersThenAccentedLettersCountOnceEach) {
    json entry = gift(0);
    entry["sessionId"] = std::string(20, 'a') + [] {
        std::string accented;
        for (int i = 0; i < 20; ++i) accented += "ã";
        return accented;
    }();
    EXPECT_TRUE(ledger::check_entry(entry).ok());
}

TEST_F(Ledger, WhenAnExportGrowsByPartsThenEachPartFollowsTheFirstAndALinkIsNeverFollowed) {
    ASSERT_TRUE(export_file::export_save(app, "r.txt", "a\n").ok());
    auto added = export_file::export_append(app, "r.txt", "b\n");
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added.value(), (data / "exports" / "r.txt").string());
    EXPECT_EQ(read_text(data / "exports" / "r.txt"), "a\nb\n");
    fs::create_symlink(data / "exports" / "r.txt", data / "exports" / "link.txt");
    EXPECT_FALSE(export_file::export_append(app, "link.txt", "c\n").ok());
    EXPECT_FALSE(export_file::export_append(app, "novo.txt", "c\n").ok());
    EXPECT_EQ(export_file::export_append(app, "r.txt", " \n").error(), "conteúdo vazio; esperado o texto do registro");
    EXPECT_EQ(read_text(data / "exports" / "r.txt"), "a\nb\n");
}

}  // namespace
}  // namespace voxa_plena
