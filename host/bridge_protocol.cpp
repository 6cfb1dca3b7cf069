/*
 * Turns one text message from a page into one JSON reply text, and batches host events for a page.
 * answer checks the size, parses the message and reads its kind, then runs a command from the
 * table, forwards an event through AppHandle::emit, or calls a window action on the Page. Every
 * reply is an object with ok and either value or error, and it echoes the request id when that id
 * is an integer or a string. EventQueue holds events until the page reports ready, then delivers
 * the held events and each later push as one JSON array.
 */
#include "bridge_protocol.hpp"

#include "json_text.hpp"
#include "text.hpp"

namespace voxa_plena::bridge_protocol {
namespace {

using nlohmann::json;

// A request id the page may use to match replies; anything else is not echoed.
json request_id(const json& message) {
    auto id = message.find("id");
    // Floats, objects, arrays and missing ids become null, and reply then leaves the id out.
    if (id == message.end() || !(id->is_number_integer() || id->is_string())) return nullptr;
    return *id;
}

std::string reply(json body, const json& id) {
    if (!id.is_null()) body["id"] = id;
    return json_text(body);
}

std::string reply_ok(const json& value, const json& id) { return reply(json{{"ok", true}, {"value", value}}, id); }

std::string reply_error(const std::string& message, const json& id) {
    return reply(json{{"ok", false}, {"error", message}}, id);
}

Result<json> invoke(const json& message, const CommandTable& commands, AppHandle& app) {
    // Missing args default to an empty object, so a command without arguments needs none sent.
    const json& command = message.value("command", json());
    if (!command.is_string()) return fail("comando desconhecido: " + json_excerpt(command));
    return commands.invoke(app, command.get<std::string>(), message.value("args", json::object()));
}

Result<json> emit(const json& message, AppHandle& app) {
    const json& event = message.value("event", json());
    // An empty event name is refused just like a name that is not text.
    if (!event.is_string() || event.get<std::string>().empty()) {
        return fail("evento inválido; esperado um nome em texto; recebido " + json_excerpt(event));
    }
    auto sent = app.emit(event.get<std::string>(), message.value("payload", json()));
    if (!sent) return Error{sent.error()};
    return json(nullptr);
}

Result<json> dispatch(const std::string& kind, const json& message, const CommandTable& commands, AppHandle& app,
                      Page& page) {
    if (kind == "invoke") return invoke(message, commands, app);
    if (kind == "emit") return emit(message, app);
    if (kind == "ready") {
        page.ready();
    } else if (kind == "drag") {
        page.begin_move();
    } else if (kind == "toggle-maximize") {
        page.toggle_maximize();
    } else {
        return fail("mensagem da ponte desconhecida: " + quoted_form(kind));
    }
    return json(nullptr);
}

// The message as an object, or the reply refusing it.
Result<json> read_message(std::string_view text) {
    // Checked before parsing, so an oversized message costs no more than the text itself.
    if (text.size() > max_message_bytes) {
        return fail(reply_error("mensagem da ponte com " + std::to_string(text.size()) + " bytes; máximo " +
                                    std::to_string(max_message_bytes),
                                nullptr));
    }
    auto parsed = parse_json(text);
    if (!parsed) return fail(reply_error("mensagem da ponte inválida: " + parsed.error(), nullptr));
    // Valid JSON that is not an object, such as an array, is refused; the error is already a full
    // reply text, so answer returns it unchanged.
    if (!parsed.value().is_object()) return fail(reply_error("mensagem da ponte inválida", nullptr));
    return parsed;
}

}  // namespace

std::string answer(std::string_view text, const CommandTable& commands, AppHandle& app, Page& page) {
    auto read = read_message(text);
    // A message that cannot be read gets a reply without an id, since no id could be taken from
    // it.
    if (!read) return read.error();
    const json& message = read.value();
    json id = request_id(message);
    auto kind = message.find("kind");
    if (kind == message.end() || !kind->is_string()) return reply_error("mensagem da ponte inválida", id);
    auto result = dispatch(kind->get<std::string>(), message, commands, app, page);
    return result ? reply_ok(result.value(), id) : reply_error(result.error(), id);
}

// Builds a refusal for a message the host will not handle, echoing its id when the text can be
// parsed.
std::string refuse(std::string_view text, const std::string& error) {
    auto read = read_message(text);
    return read ? reply_error(error, request_id(read.value())) : reply_error(error, nullptr);
}

// Each event becomes [name, payload], with payload_json inserted as already-serialized text; two
// events give [["a",{}],["b",null]]. batch.size() > 1 means an element was already written, so a
// comma is needed.
std::string event_batch(const std::vector<Event>& events) {
    std::string batch = "[";
    for (const auto& event : events) {
        if (batch.size() > 1) batch += ',';
        batch += '[';
        batch += json_text(event.name);
        batch += ',';
        batch += event.payload_json;
        batch += ']';
    }
    batch += ']';
    return batch;
}

void EventQueue::push(const std::vector<Event>& events) {
    if (events.empty()) return;
    // Before ready, events build up in arrival order; after ready, each push is delivered at once
    // as its own batch.
    if (ready_) {
        deliver_(event_batch(events));
    } else {
        pending_.insert(pending_.end(), events.begin(), events.end());
    }
}

void EventQueue::ready() {
    ready_ = true;
    // ready_ is set and the list is moved out before delivery, so a push made during deliver_ goes
    // straight out instead of into the list being sent; clear leaves the moved-from vector known
    // to be empty.
    auto pending = std::move(pending_);
    pending_.clear();
    if (!pending.empty()) deliver_(event_batch(pending));
}

}  // namespace voxa_plena::bridge_protocol
