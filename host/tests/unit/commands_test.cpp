/*
 * Exercises the command table that register_commands fills. Each test invokes a named command with
 * JSON arguments against a FakeApp rooted in a temporary folder. It then checks the JSON result or
 * the refusal text, plus what landed on disk or in app.calls. Argument checks happen in the table
 * before a command runs. The base64 decoding behind asset_store is compared with GLib's encoder,
 * and the asset size cap, the ledger round trip and the startup_request answer are covered too.
 */
#include <gtest/gtest.h>

#include "app_commands.hpp"
#include "asset_store.hpp"
#include "fake_app.hpp"
#include "glib_ptr.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;
using test_support::FakeApp;
using test_support::TempDir;

class Commands : public ::testing::Test {
protected:
    // Registering with the account "ana.b" gives startup_request a value to answer. Members are
    // already built when this body runs, so table exists.
    Commands() { register_commands(table, StartupRequest{"ana.b"}); }

    // Returns the error text of a call that must fail. A call that unexpectedly succeeds records a
    // failure and yields an empty string, so the caller's comparison also fails.
    std::string refusal(const std::string& name, const json& args) {
        auto result = table.invoke(app, name, args);
        EXPECT_FALSE(result.ok()) << name << " " << args.dump();
        return result.ok() ? "" : result.error();
    }

    // Declared before app so the temporary folder exists when FakeApp is given a path inside it,
    // and is removed only after app is destroyed.
    TempDir temp;
    FakeApp app{temp.path() / "dados"};
    CommandTable table;
};

TEST_F(Commands, WhenRegisteredThenExactlyTheAppCommandsExist) {
    // The names are expected in alphabetical order; registering or dropping any command changes
    // this list.
    EXPECT_EQ(table.names(),
              (std::vector<std::string>{"asset_remove", "asset_root", "asset_store", "config_load", "config_reset",
                                        "config_save", "export_append", "export_save", "ledger_append", "ledger_read",
                                        "live_agent_send", "live_agent_start", "live_agent_stop", "panel_open",
                                        "stage_resize", "startup_request"}));
}

struct ArgCase {
    std::string command;
    json args;
    std::string error;
};

class CommandArguments : public Commands, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(CommandArguments, WhenAnArgumentIsMissingOrIllTypedThenTheTableRefusesBeforeTheCommandRuns) {
    EXPECT_EQ(refusal(GetParam().command, GetParam().args), GetParam().error);
    // The data folder being absent shows the refusal came before the command wrote anything there.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "dados")) << "the command must not have run";
}

const std::string bytes_expected = "bytes em base64";

// Missing and wrong-typed arguments get different messages, and the received value is printed as
// JSON. Arguments that are not an object are refused. For bytes, a length that is not a multiple
// of four, a foreign character, padding in the middle, too much padding and an inner space are
// each refused. Unknown names, the empty one included, are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandArguments,
    ::testing::Values(
        ArgCase{"config_save", json::object(), "argumento \"contents\" ausente no comando config_save; esperado texto"},
        ArgCase{"config_save",
                {{"contents", 5}},
                "argumento \"contents\" do comando config_save inválido; esperado texto; recebido 5"},
        ArgCase{"config_save",
                {{"contents", nullptr}},
                "argumento \"contents\" do comando config_save inválido; esperado texto; recebido null"},
        ArgCase{"config_save", json::array(),
                "argumentos do comando config_save inválidos; esperado um objeto; recebido []"},
        ArgCase{"config_load", "texto",
                "argumentos do comando config_load inválidos; esperado um objeto; recebido \"texto\""},
        ArgCase{"export_save",
                {{"name", "a.txt"}},
                "argumento \"contents\" ausente no comando export_save; esperado texto"},
        ArgCase{
            "export_save", {{"contents", "x"}}, "argumento \"name\" ausente no comando export_save; esperado texto"},
        ArgCase{"asset_remove",
                {{"name", {"a.png"}}},
                "argumento \"name\" do comando asset_remove inválido; esperado texto; recebido [\"a.png\"]"},
        ArgCase{"asset_store",
                {{"name", "a.png"}},
                "argumento \"bytes\" ausente no comando asset_store; esperado " + bytes_expected},
        ArgCase{
            "asset_store",
            {{"name", "a.png"}, {"bytes", {0, 1, 2}}},
            "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected + "; recebido [0,1,2]"},
        ArgCase{
            "asset_store",
            {{"name", "a.png"}, {"bytes", "AAE"}},
            "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected + "; recebido \"AAE\""},
        ArgCase{
            "asset_store",
            {{"name", "a.png"}, {"bytes", "AA-C"}},
            "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected + "; recebido \"AA-C\""},
        ArgCase{
            "asset_store",
            {{"name", "a.png"}, {"bytes", "A=BC"}},
            "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected + "; recebido \"A=BC\""},
        ArgCase{
            "asset_store",
            {{"name", "a.png"}, {"bytes", "A==="}},
            "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected + "; recebido \"A===\""},
        ArgCase{"asset_store",
                {{"name", "a.png"}, {"bytes", "AAEC AAE"}},
                "argumento \"bytes\" do comando asset_store inválido; esperado " + bytes_expected +
                    "; recebido \"AAEC AAE\""},
        ArgCase{"asset_store",
                {{"name", 3}, {"bytes", "AQ=="}},
                "argumento \"name\" do comando asset_store inválido; esperado texto; recebido 3"},
        ArgCase{"live_agent_send", json::object(),
                "argumento \"command\" ausente no comando live_agent_send; esperado texto"},
        ArgCase{"stage_resize",
                {{"scale", "2"}},
                "argumento \"scale\" do comando stage_resize inválido; esperado um número; recebido \"2\""},
        ArgCase{"nao_existe", json::object(), "comando desconhecido: \"nao_existe\""},
        ArgCase{"", json::object(), "comando desconhecido: \"\""}));

TEST_F(Commands, WhenAnArgumentValueIsLongThenTheMessageShowsOnlyItsStart) {
    // A 500-character string inside an array is printed only in part: the message stays under 200
    // bytes and ends with an ellipsis.
    std::string error = refusal("config_save", {{"contents", json::array({std::string(500, 'a')})}});
    EXPECT_LT(error.size(), 200u);
    EXPECT_TRUE(error.ends_with("…")) << error;
}

TEST_F(Commands, WhenAnArgumentIsNestedFarDeeperThanTheSerialiserCanGoThenTheRefusalShowsOnlyItsStart) {
    // As the host's parser would never build it, but a table caller might.
    json deep = "x";
    // Wraps "x" in 200000 arrays, moving each level into the next so no level is deep-copied.
    for (int i = 0; i < 200000; ++i) {
        json outer = json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    // Only the first 80 characters of the value are shown, here 80 opening brackets, then an
    // ellipsis, instead of the whole depth.
    EXPECT_EQ(refusal("config_save", {{"contents", std::move(deep)}}),
              "argumento \"contents\" do comando config_save inválido; esperado texto; recebido " +
                  std::string(80, '[') + "…");
}

// The calls run in order against one folder. config_load answers null before any save and the
// saved text after it. Extra arguments such as "extra" are ignored. asset_store writes the decoded
// bytes and answers the name, and export_save answers the full path under exports. panel_open and
// stage_resize act through the app, seen in its last recorded call.
TEST_F(Commands, WhenArgumentsAreValidThenTheCommandRunsAndAnswersItsJsonResult) {
    EXPECT_EQ(table.invoke(app, "config_load", json::object()).value(), json(nullptr));
    EXPECT_EQ(table.invoke(app, "config_save", {{"contents", "{}"}, {"extra", 1}}).value(), json(nullptr));
    EXPECT_EQ(table.invoke(app, "config_load", json::object()).value(), json("{}"));
    EXPECT_EQ(table.invoke(app, "asset_store", {{"name", "a.png"}, {"bytes", "AP8H"}}).value(), json("a.png"));
    EXPECT_EQ(test_support::read_text(temp.path() / "dados" / "assets" / "a.png"), std::string("\x00\xff\x07", 3));
    EXPECT_EQ(table.invoke(app, "export_save", {{"name", "r.txt"}, {"contents", "x"}}).value(),
              json((temp.path() / "dados" / "exports" / "r.txt").string()));
    EXPECT_EQ(table.invoke(app, "panel_open", json::object()).value(), json(nullptr));
    EXPECT_EQ(app.calls.back(), "focus panel");
    EXPECT_EQ(table.invoke(app, "stage_resize", {{"scale", 2.5}}).value(), json(nullptr));
    // 1075x1910 is 430x764 multiplied by the 2.5 scale.
    EXPECT_EQ(app.calls.back(), "size main 1075x1910");
}

// GLib's encoder writes the texts, so the decoder is checked against another implementation.
class StoredBytes : public Commands, public ::testing::WithParamInterface<std::string> {};

TEST_P(StoredBytes, WhatABase64EncoderWroteIsStoredByteForByte) {
    const std::string& bytes = GetParam();
    g_char_ptr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    // byte_array_size predicts the decoded length from the text alone, so it must agree with the
    // real byte count.
    EXPECT_EQ(byte_array_size(json(encoded.get())), bytes.size());
    EXPECT_EQ(table.invoke(app, "asset_store", {{"name", "b.wav"}, {"bytes", encoded.get()}}).value(), json("b.wav"));
    EXPECT_EQ(test_support::read_text(temp.path() / "dados" / "assets" / "b.wav"), bytes);
}

// Lengths 1, 2 and 3 give two, one and no padding characters. The last value holds every byte
// value once plus the first 100 again, 356 bytes in all.
INSTANTIATE_TEST_SUITE_P(Cases, StoredBytes,
                         ::testing::Values(std::string("\xfb", 1), std::string("\xff\xfe", 2),
                                           std::string("\0\x10\x83", 3), std::string("RIFF\0\0\0\0WAVE", 12), [] {
                                               std::string every;
                                               for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
                                               return every + every.substr(0, 100);
                                           }()));

TEST_F(Commands, WhenTheBase64TextDecodesPastTheCapThenTheFileIsRefusedAndNothingIsWritten) {
    std::string encoded;
    // Each "AAAA" decodes to 3 bytes. With a cap of 16777216 there are 5592405 groups, or 16777215
    // bytes, and the final group adds two, giving 16777217.
    for (size_t i = 0; i < asset_store::max_asset_bytes / 3; ++i) encoded += "AAAA";
    encoded += "AAA=";  // two bytes past the whole groups: one past the cap
    ASSERT_EQ(byte_array_size(json(encoded)), asset_store::max_asset_bytes + 1);
    // The refusal states the decoded size against the cap, and the file is not created.
    EXPECT_EQ(refusal("asset_store", {{"name", "maior.png"}, {"bytes", encoded}}),
              "arquivo \"maior.png\" com 16777217 bytes; máximo 16777216");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "dados" / "assets" / "maior.png"));
    // An empty base64 text is refused as an empty file rather than stored as zero bytes.
    EXPECT_EQ(refusal("asset_store", {{"name", "vazio.png"}, {"bytes", ""}}),
              "arquivo \"vazio.png\" vazio; esperado o conteúdo do arquivo importado");
}

TEST_F(Commands, WhenTheLedgerIsWrittenThroughTheTableThenItReadsBackFromTheHostsOwnFile) {
    json entry = {{"at", 5},          {"kind", "gift"},      {"level", "info"}, {"test", false},
                  {"sessionId", "s"}, {"roundStartedAt", 1}, {"message", "m"}};
    // Without entries the refusal reports null as the received value; an accepted list holds 1 to
    // 500 entries.
    EXPECT_EQ(refusal("ledger_append", json::object()),
              "entradas do registro inválidas; esperado uma lista de 1 a 500 entradas; recebido null");
    // The answer is the number of entries appended.
    EXPECT_EQ(table.invoke(app, "ledger_append", {{"entries", {entry, entry}}}).value(), json(2));
    auto page = table.invoke(app, "ledger_read", {{"from", 0}}).value();
    EXPECT_EQ(page["entries"], json({entry, entry}));
    // Read from 0, the page holds both entries and done is true, so nothing is left to read.
    EXPECT_EQ(page["done"], true);
    // Only the first file in the ledger folder is checked; its name must end in "Z.jsonl".
    auto files = std::filesystem::directory_iterator(temp.path() / "dados" / "ledger");
    EXPECT_TRUE(files->path().filename().string().ends_with("Z.jsonl")) << files->path();
}

TEST_F(Commands, WhenTheLaunchNamedAnAccountThenStartupRequestAnswersItEveryTime) {
    // Asking twice shows the first call does not consume the answer.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(table.invoke(app, "startup_request", json::object()).value(), json("ana.b"));
    CommandTable without;
    // A default StartupRequest carries no account, so the command answers null.
    register_commands(without, StartupRequest{});
    EXPECT_EQ(without.invoke(app, "startup_request", json::object()).value(), json(nullptr));
}

}  // namespace
}  // namespace voxa_plena
