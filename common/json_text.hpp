#pragma once
// JSON text as the host sends it: compact, with invalid UTF-8 replaced rather than thrown on.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "text.hpp"

namespace voxa_plena {

inline std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Deeper than anything the pages send; the serializer recurses once per level, so a text
// nested without bound is refused at parse time instead of reaching it.
inline constexpr size_t max_json_depth = 64;

// The value, or a Portuguese refusal when the text is not JSON or nests deeper than
// `max_depth`. Parsing stops at the first level too deep.
inline Result<nlohmann::json> parse_json(std::string_view text, size_t max_depth = max_json_depth) {
    using nlohmann::json;
    struct TooDeep {};
    auto bound = [max_depth](int depth, json::parse_event_t event, json&) {
        bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // `depth` counts the containers around the one being opened.
        if (opens && static_cast<size_t>(depth) >= max_depth) throw TooDeep{};
        return true;
    };
    try {
        json value = json::parse(text, bound, false);
        if (value.is_discarded()) return fail("JSON inválido");
        return value;
    } catch (const TooDeep&) {
        return fail("JSON aninhado em mais de " + std::to_string(max_depth) + " níveis");
    }
}

// The first `limit` bytes of the value's JSON text (the rest cut and marked with "…"), built
// only as far as shown: a huge or deeply nested value is never serialised whole.
inline std::string json_excerpt(const nlohmann::json& value, size_t limit = 80) {
    using nlohmann::json;
    struct Open {
        const json* node;
        json::const_iterator next;
        bool first;
    };
    std::string out;
    std::vector<Open> stack;
    // A long string counts only for its first `limit` bytes; a cut character turns into
    // U+FFFD past the excerpt's end.
    auto text_of = [limit](const std::string& text) { return json_text(json(text.substr(0, limit + 1))); };
    auto put = [&](const json& node) {
        if (node.is_array() || node.is_object()) {
            out += node.is_array() ? '[' : '{';
            stack.push_back({&node, node.cbegin(), true});
        } else if (node.is_string()) {
            out += text_of(node.get_ref<const std::string&>());
        } else {
            out += json_text(node);
        }
    };
    put(value);
    while (!stack.empty() && out.size() <= limit) {
        Open& open = stack.back();
        if (open.next == open.node->cend()) {
            out += open.node->is_array() ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (!open.first) out += ',';
        open.first = false;
        if (open.node->is_object()) out += text_of(open.next.key()) + ':';
        const json& child = *open.next;
        ++open.next;
        put(child);  // may grow the stack: `open` is not used after this
    }
    if (out.size() <= limit) return out;
    return lossy_utf8(out.substr(0, limit)) + "…";
}

}  // namespace voxa_plena
