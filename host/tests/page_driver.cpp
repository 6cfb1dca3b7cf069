/*
 * Reads standard input line by line on the main context and runs each EVAL line's script in the
 * page of the window it names. Each line is handled before the next read is queued. The script's
 * completion arrives later in on_evaluated, so replies may come back in a different order than the
 * requests. The request id is heap-allocated in handle and passed as callback data; on_evaluated
 * takes it over and frees it.
 */
#include "page_driver.hpp"

#include <iostream>
#include <string>
#include <string_view>

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <nlohmann/json.hpp>

#include "app_config.hpp"
#include "json_text.hpp"
#include "platform/gobject_ptr.hpp"

namespace voxa_plena::test_driver {
namespace {

using nlohmann::json;

void answer(const std::string& id, const json& reply) {
    // One write per line, so page console output on the same stream cannot split it.
    std::cout << ("RESULT " + id + " " + json_text(reply) + "\n") << std::flush;
}

void fail(const std::string& id, const std::string& message) { answer(id, {{"ok", false}, {"error", message}}); }

// The web view of the window with this label, found through the window's title.
WebKitWebView* view_of(std::string_view label) {
    // If several window specs share the label, the last one's title is used. An unknown label
    // leaves the title empty and yields nullptr.
    std::string_view title;
    for (const auto& window_spec : app_config::windows) {
        if (window_spec.label == label) title = window_spec.title;
    }
    if (title.empty()) return nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    // Windows are matched by their shown title, and only a window whose direct child is a
    // WebKitWebView counts. The first such match is returned.
    for (guint at = 0; at < g_list_model_get_n_items(toplevels); ++at) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, at));
        g_object_unref(window);  // the list keeps it alive
        const char* shown = gtk_window_get_title(window);
        GtkWidget* child = gtk_window_get_child(window);
        if (shown && title == shown && child && WEBKIT_IS_WEB_VIEW(child)) return WEBKIT_WEB_VIEW(child);
    }
    return nullptr;
}

// This callback owns the id allocated in handle. The id and any GError are put under unique_ptrs
// before the first return, so they are freed on every path.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* id = static_cast<std::string*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::unique_ptr<std::string> owned_id(id);
    std::unique_ptr<GError, FreeWith<g_error_free>> failure(error);
    if (!value) return fail(*id, failure ? failure->message : "falha sem mensagem");
    platform::g_object_ptr<JSCValue> result_value(value);
    json reply = {{"ok", true}, {"value", nullptr}};
    // An undefined result leaves value as null. Any other result is turned into JSON text by
    // JavaScriptCore and parsed back without exceptions.
    if (!jsc_value_is_undefined(value)) {
        g_char_ptr text(jsc_value_to_json(value, 0));
        if (text) reply["value"] = json::parse(text.get(), nullptr, false);
    }
    answer(*id, reply);
}

void handle(const std::string& line) {
    // EVAL <id> <label> <body>
    if (!line.starts_with("EVAL ")) return;
    std::string_view rest(line);
    rest.remove_prefix(5);
    auto space = rest.find(' ');
    // The id is taken before the checks, so "EVAL 7" alone still gets a failure reply for id 7.
    // With "EVAL 7 main \"return 1\"", the id is "7", the label is "main" and the body is the JSON
    // string "return 1".
    std::string id(rest.substr(0, space));
    if (space == std::string_view::npos) return fail(id, "linha sem janela nem script");
    rest.remove_prefix(space + 1);
    space = rest.find(' ');
    if (space == std::string_view::npos) return fail(id, "linha sem script");
    std::string label(rest.substr(0, space));
    // The body is everything after the second space, and it must parse as a JSON string. The parse
    // reports bad input without throwing.
    json body = json::parse(rest.substr(space + 1), nullptr, false);
    if (!body.is_string()) return fail(id, "script esperado como texto JSON");
    WebKitWebView* view = view_of(label);
    if (!view) return fail(id, "janela desconhecida: " + label);
    const std::string source = body.get<std::string>();
    webkit_web_view_call_async_javascript_function(view, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_evaluated, new std::string(id));
}

void read_next(GDataInputStream* input);

void on_line(GObject* source, GAsyncResult* result, gpointer) {
    auto* input = G_DATA_INPUT_STREAM(source);
    // The error argument is null, so a failed read also returns no line and ends the driver just
    // like end of input.
    g_char_ptr line(g_data_input_stream_read_line_finish_utf8(input, result, nullptr, nullptr));
    if (!line) {
        g_object_unref(input);  // end of input: the driver stops, the application goes on
        return;
    }
    handle(line.get());
    read_next(input);
}

void read_next(GDataInputStream* input) {
    g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr);
}

}  // namespace

void start_page_driver() {
    // Descriptor 0 is wrapped without closing it. The data stream keeps its own reference to this
    // base stream, so the local pointer may drop its reference when the function returns.
    platform::g_object_ptr<GInputStream> stdin_stream(g_unix_input_stream_new(0, FALSE));
    // Owned by the read chain from here on, released at the end of input.
    read_next(g_data_input_stream_new(stdin_stream.get()));
}

}  // namespace voxa_plena::test_driver
