/*
 * Checks bridge_protocol::answer, which routes one JSON message from the page by its kind: ready,
 * drag and toggle-maximize go to the Page; invoke runs a command from the table; emit sends an
 * event through the application. Each reply is an object with ok and either value or error, plus
 * the request's id when it is text or a number. Further tests cover the message size cap, refuse,
 * event_batch, and EventQueue's holding and flushing of events.
 */
#include <gtest/gtest.h>

#include "app_commands.hpp"
#include "asset_store.hpp"
#include "bridge_protocol.hpp"
#include "fake_app.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;
using test_support::FakeApp;
using test_support::TempDir;

// Records each Page call by name in order; begin_move is recorded as "drag".
class RecordingPage : public bridge_protocol::Page {
public:
    void ready() override { calls.emplace_back("ready"); }
    void begin_move() override { calls.emplace_back("drag"); }
    void toggle_maximize() override { calls.emplace_back("toggle-maximize"); }
    std::vector<std::string> calls;
};

class Protocol : public ::testing::Test {
protected:
    // The startup request is "ana.b", so the startup_request command answers that value.
    Protocol() { register_commands(table, StartupRequest{"ana.b"}); }

    json answer(std::string_view text) { return json::parse(bridge_protocol::answer(text, table, app, page)); }

    TempDir temp;
    // The application's data directory lies under temp/dados, where the asset_store command
    // writes.
    FakeApp app{temp.path() / "dados"};
    CommandTable table;
    RecordingPage page;
};

struct MessageCase {
    std::string name;
    std::string message;
    json reply;
    // What reached the window and the application, in order.
    std::vector<std::string> page_calls;
    // FakeApp records each event as its name, a space and its payload JSON.
    std::vector<std::string> app_calls;
};

class Messages : public Protocol, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, EachMessageGetsItsReplyAndReachesOnlyWhatItNames) {
    EXPECT_EQ(answer(GetParam().message), GetParam().reply);
    EXPECT_EQ(page.calls, GetParam().page_calls);
    EXPECT_EQ(app.calls, GetParam().app_calls);
}

// The id is left out when null, matching replies to messages whose id is missing or of an unusable
// type, such as an object.
json ok(const json& value, const json& id) {
    json reply{{"ok", true}, {"value", value}};
    if (!id.is_null()) reply["id"] = id;
    return reply;
}

json refused(const std::string& error, const json& id = nullptr) {
    json reply{{"ok", false}, {"error", error}};
    if (!id.is_null()) reply["id"] = id;
    return reply;
}

// The messages as the injected bridge writes them (JSON.stringify of {id, ...message}).
INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    ::testing::Values(
        MessageCase{"ready", R"({"id":1,"kind":"ready"})", ok(nullptr, 1), {"ready"}, {}},
        MessageCase{"drag", R"({"id":2,"kind":"drag"})", ok(nullptr, 2), {"drag"}, {}},
        MessageCase{"double_click", R"({"id":3,"kind":"toggle-maximize"})", ok(nullptr, 3), {"toggle-maximize"}, {}},
        MessageCase{"invoke_without_arguments",
                    R"({"id":4,"kind":"invoke","command":"config_load","args":{}})",
                    ok(nullptr, 4),
                    {},
                    {}},
        MessageCase{"invoke_answers_a_value",
                    R"({"id":5,"kind":"invoke","command":"startup_request","args":{}})",
                    ok("ana.b", 5),
                    {},
                    {}},
        MessageCase{"invoke_arguments_default_to_none",
                    R"({"id":6,"kind":"invoke","command":"startup_request"})",
                    ok("ana.b", 6),
                    {},
                    {}},
        MessageCase{"invoke_that_emits",
                    R"({"id":7,"kind":"invoke","command":"config_save","args":{"contents":"{\"a\":1}"}})",
                    ok(nullptr, 7),
                    {},
                    {R"(config:changed "{\"a\":1}")"}},
        MessageCase{"emit",
                    R"({"id":8,"kind":"emit","event":"test:ping","payload":{"n":1}})",
                    ok(nullptr, 8),
                    {},
                    {R"(test:ping {"n":1})"}},
        MessageCase{"emit_without_payload",
                    R"({"id":9,"kind":"emit","event":"log:clear"})",
                    ok(nullptr, 9),
                    {},
                    {"log:clear null"}},
        MessageCase{"string_id", R"({"id":"a-1","kind":"ready"})", ok(nullptr, "a-1"), {"ready"}, {}},
        MessageCase{"no_id", R"({"kind":"ready"})", ok(nullptr, nullptr), {"ready"}, {}},
        MessageCase{
            "id_of_no_use_is_not_echoed", R"({"id":{"n":1},"kind":"ready"})", ok(nullptr, nullptr), {"ready"}, {}},
        MessageCase{"unknown_command",
                    R"({"id":10,"kind":"invoke","command":"nao_existe","args":{}})",
                    refused("comando desconhecido: \"nao_existe\"", 10),
                    {},
                    {}},
        MessageCase{"command_not_text",
                    R"({"id":11,"kind":"invoke","command":5})",
                    refused("comando desconhecido: 5", 11),
                    {},
                    {}},
        MessageCase{"ill_typed_argument",
                    R"({"id":12,"kind":"invoke","command":"config_save","args":{"contents":5}})",
                    refused("argumento \"contents\" do comando config_save inválido; esperado texto; recebido 5", 12),
                    {},
                    {}},
        MessageCase{"arguments_not_an_object",
                    R"({"id":13,"kind":"invoke","command":"config_load","args":[1]})",
                    refused("argumentos do comando config_load inválidos; esperado um objeto; recebido [1]", 13),
                    {},
                    {}},
        MessageCase{"emit_without_name",
                    R"({"id":14,"kind":"emit","payload":1})",
                    refused("evento inválido; esperado um nome em texto; recebido null", 14),
                    {},
                    {}},
        MessageCase{"emit_with_empty_name",
                    R"({"id":15,"kind":"emit","event":""})",
                    refused("evento inválido; esperado um nome em texto; recebido \"\"", 15),
                    {},
                    {}},
        MessageCase{"unknown_kind",
                    R"({"id":16,"kind":"close"})",
                    refused("mensagem da ponte desconhecida: \"close\"", 16),
                    {},
                    {}},
        MessageCase{"kind_not_text", R"({"id":17,"kind":1})", refused("mensagem da ponte inválida", 17), {}, {}},
        MessageCase{"no_kind", R"({"id":18})", refused("mensagem da ponte inválida", 18), {}, {}},
        MessageCase{"not_an_object", R"([{"kind":"ready"}])", refused("mensagem da ponte inválida"), {}, {}},
        MessageCase{"not_json", "{\"kind\":\"ready\"", refused("mensagem da ponte inválida: JSON inválido"), {}, {}},
        MessageCase{"empty", "", refused("mensagem da ponte inválida: JSON inválido"), {}, {}},
        MessageCase{"nested_without_bound",
                    std::string(100, '[') + std::string(100, ']'),
                    refused("mensagem da ponte inválida: JSON aninhado em mais de 64 níveis"),
                    {},
                    {}}),
    [](const auto& row) { return row.param.name; });

TEST_F(Protocol, WhenTheApplicationCannotSendAnEventThenThePageIsToldWhy) {
    // The application's emit failure text becomes the refusal, with the message's id kept.
    app.emit_error = "fila cheia";
    EXPECT_EQ(answer(R"({"id":3,"kind":"emit","event":"x"})"), refused("fila cheia", 3));
}

TEST_F(Protocol, WhenAMessageIsLongerThanTheCapThenItIsRefusedUnreadAndOneAtTheCapIsServed) {
    const std::string head = R"({"id":1,"kind":"emit","event":"grande","payload":")";
    const std::string tail = "\"}";
    // The payload is padded with 'a' so that the whole message is exactly max_message_bytes long.
    // One byte more is refused with both sizes, and the event count stays 1, so size is checked
    // before parsing or sending.
    std::string at_cap = head + std::string(bridge_protocol::max_message_bytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(at_cap.size(), bridge_protocol::max_message_bytes);
    EXPECT_EQ(answer(at_cap), ok(nullptr, 1));
    ASSERT_EQ(app.calls.size(), 1u);

    std::string over =
        head + std::string(bridge_protocol::max_message_bytes - head.size() - tail.size() + 1, 'a') + tail;
    EXPECT_EQ(answer(over), refused("mensagem da ponte com " + std::to_string(over.size()) + " bytes; máximo " +
                                    std::to_string(bridge_protocol::max_message_bytes)));
    EXPECT_EQ(app.calls.size(), 1u) << "the oversized event must not have been sent";
}

TEST_F(Protocol, WhenAPictureAtTheCapArrivesAsBase64ThenItFitsInOneMessageAndIsStoredWhole) {
    std::string encoded;
    // Each "/+7d" group decodes to 3 bytes. With a cap of 16777216, that is 5592405 groups for
    // 16777215 bytes, and "/w==" adds the last byte, so the stored file hits the cap exactly.
    for (size_t i = 0; i < asset_store::max_asset_bytes / 3; ++i) encoded += "/+7d";
    encoded += "/w==";  // one byte past the whole groups: exactly the cap
    json message{{"id", 1}, {"kind", "invoke"}, {"command", "asset_store"}, {"args", {{"name", "grande.png"}}}};
    message["args"]["bytes"] = encoded;
    std::string text = message.dump();
    ASSERT_LE(text.size(), bridge_protocol::max_message_bytes);
    EXPECT_EQ(answer(text), ok("grande.png", 1));
    EXPECT_EQ(std::filesystem::file_size(temp.path() / "dados" / "assets" / "grande.png"),
              asset_store::max_asset_bytes);
}

struct RefusalCase {
    std::string message;
    json reply;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AMessageTheWindowMayNotSendIsRefusedToItsOwnId) {
    // refuse echoes the id only when the text parses as an object holding one. "[object Object]"
    // is not JSON, and an array holds no id.
    EXPECT_EQ(json::parse(bridge_protocol::refuse(GetParam().message, "página fora do aplicativo")), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals,
                         ::testing::Values(RefusalCase{R"({"id":41,"kind":"invoke","command":"config_reset"})",
                                                       refused("página fora do aplicativo", 41)},
                                           RefusalCase{R"({"kind":"ready"})", refused("página fora do aplicativo")},
                                           RefusalCase{"[object Object]", refused("página fora do aplicativo")},
                                           RefusalCase{R"(["id",41])", refused("página fora do aplicativo")}));

struct BatchCase {
    std::string name;
    std::vector<bridge_protocol::Event> events;
    std::string batch;
};

class Batches : public ::testing::TestWithParam<BatchCase> {};

// Each payload is inserted as the JSON text it already is: "1" becomes the number 1, while a
// quoted string stays a string.
TEST_P(Batches, EventsBecomeOneListOfNameAndPayloadWithThePayloadTextKept) {
    EXPECT_EQ(bridge_protocol::event_batch(GetParam().events), GetParam().batch);
}

INSTANTIATE_TEST_SUITE_P(Cases, Batches,
                         ::testing::Values(BatchCase{"none", {}, "[]"},
                                           BatchCase{"one",
                                                     {{"live:event", R"("{\"type\":\"gift\"}")"}},
                                                     R"([["live:event","{\"type\":\"gift\"}"]])"},
                                           BatchCase{"in_order",
                                                     {{"a", "1"}, {"b", "null"}, {"a", R"({"n":[1,2]})"}},
                                                     R"([["a",1],["b",null],["a",{"n":[1,2]}]])"},
                                           BatchCase{
                                               "name_escaped", {{"aspas \"e\" ç", "0"}}, R"([["aspas \"e\" ç",0]])"}),
                         [](const auto& row) { return row.param.name; });

class Queue : public ::testing::Test {
protected:
    std::vector<std::string> delivered;
    bridge_protocol::EventQueue queue{[this](const std::string& batch) { delivered.push_back(batch); }};
};

// Events pushed before ready are held and then delivered together as one batch in order. After
// ready, each push is delivered at once as its own batch.
TEST_F(Queue, EventsWaitForTheBridgeAndThenGoAsOneBatchInOrder) {
    queue.push({{"a", "1"}});
    queue.push({{"b", "2"}, {"c", "3"}});
    EXPECT_TRUE(delivered.empty());
    queue.ready();
    queue.push({{"d", "4"}});
    EXPECT_EQ(delivered, (std::vector<std::string>{R"([["a",1],["b",2],["c",3]])", R"([["d",4]])"}));
}

// reload puts the queue back into holding until the next ready.
TEST_F(Queue, ANewLoadHoldsEventsAgainUntilItsBridgeIsReady) {
    queue.ready();
    queue.reload();
    queue.push({{"a", "1"}});
    EXPECT_TRUE(delivered.empty());
    queue.ready();
    EXPECT_EQ(delivered, (std::vector<std::string>{R"([["a",1]])"}));
}

// drop discards the held events, and an empty push delivers nothing, even when the queue is ready.
TEST_F(Queue, DroppedEventsAndEmptyBatchesAreNeverDelivered) {
    queue.push({{"a", "1"}});
    queue.drop();
    queue.push({});
    queue.ready();
    queue.push({});
    EXPECT_TRUE(delivered.empty());
}

}  // namespace
}  // namespace voxa_plena
