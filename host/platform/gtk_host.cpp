/*
 * Hosts the application's windows on GTK and WebKit. Each configured window gets a web view that
 * loads the embedded content, a bridge script injected into the application's own pages, and a
 * 'voxa' message handler that passes page messages to the command table through the bridge
 * protocol. Events emitted from any thread are queued under a mutex and delivered in batches by
 * the main loop to each window's event queue. The navigation policy keeps the views on the content
 * origin, and a captured button press lets a page start a window move.
 */
#include "gtk_host.hpp"

#include <csignal>
#include <cstdlib>

#include <glib-unix.h>

#include "gobject_ptr.hpp"
#include "json_text.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace voxa_plena::platform {
namespace {

// Requires the origin followed by '/', so a URI that only starts with the same text, such as the
// origin plus ':8080' or a longer host name, does not count; a null URI is not the application's
// own.
bool is_own_uri(const char* uri) {
    return uri && std::string_view(uri).starts_with(std::string(app_config::content_origin) + "/");
}

// A page that navigated away from the embedded content must not reach the commands.
bool is_own_page(WebKitWebView* view) { return is_own_uri(webkit_web_view_get_uri(view)); }

// Only the first '@VOXA_VERSION@' in the bridge script is replaced with the version; a script
// without the marker is used as it is.
std::string user_script_source() {
    std::string source = bridge_script;
    const std::string marker = "@VOXA_VERSION@";
    if (auto at = source.find(marker); at != std::string::npos) source.replace(at, marker.size(), app_config::version);
    return source;
}

// Hands a batch of events to the page's dispatcher.
void deliver(WebKitWebView* view, const std::string& batch) {
    // The batch travels as a vardict entry named 'batch', which the function body reads as a
    // JavaScript variable. No callback is given, so the result and any script error go unobserved.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(batch.c_str()));
    // Held by a reference of our own and dropped after the call, so the arguments (the whole
    // batch text) are freed whether or not the call sinks their floating reference.
    g_variant_ptr arguments(g_variant_ref_sink(g_variant_builder_end(&args)));
    webkit_web_view_call_async_javascript_function(view, "window.__voxaHostDispatch(batch);", -1, arguments.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A move must start from a real press: only a remembered primary-button press on a toplevel
// surface starts one, using that press's device, position and time; any other request is ignored.
void begin_move(const Window& window) {
    if (!window.last_press || window.last_press->button != GDK_BUTTON_PRIMARY) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.window));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
    const Press& press = *window.last_press;
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press.device, static_cast<int>(press.button), press.x, press.y,
                            press.time);
}

void toggle_maximize(const Window& window) {
    if (gtk_window_is_maximized(window.window)) {
        gtk_window_unmaximize(window.window);
    } else {
        gtk_window_maximize(window.window);
    }
}

// The window a message came from, as the protocol sees it.
class WindowPage final : public bridge_protocol::Page {
public:
    // Holds a reference to the window, so it must not outlive the message handling that creates
    // it.
    explicit WindowPage(Window& window) : window_(window) {}
    void ready() override { window_.events->ready(); }
    void begin_move() override { platform::begin_move(window_); }
    void toggle_maximize() override { platform::toggle_maximize(window_); }

private:
    Window& window_;
};

}  // namespace

// The command table is kept by reference, so it must outlive the host.
GtkHost::GtkHost(const CommandTable& commands, const HostOptions& options, Callbacks callbacks)
    : commands_(commands), options_(options), callbacks_(std::move(callbacks)), web_(web_content()) {}

Result<int> GtkHost::run() {
    // Termination requests (a closed terminal too) end the loop normally, so the exit steps still run.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, this);
    // Fails before any application object exists when no display can be opened.
    if (!gtk_init_check()) return fail("não foi possível abrir a tela (DISPLAY ou WAYLAND_DISPLAY)");
    // Arguments are read by the host itself, so GApplication gets none. Several copies
    // may run at once (for example a launcher opening another account).
    app_.reset(gtk_application_new(std::string(app_config::identifier).c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
    // Blocks until the application quits; activate and shutdown both run inside this call.
    int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    // The application is dropped after the loop, so a later quit() finds no app_ and does nothing.
    app_.reset();
    return status;
}

void GtkHost::on_activate(GApplication*, gpointer self) { static_cast<GtkHost*>(self)->activate(); }

void GtkHost::activate() {
    // activate can be emitted more than once; the quit action and the windows are built only the
    // first time.
    if (activated_) return;
    activated_ = true;
    // The action map keeps its own reference, so the local pointer drops ours when the function
    // returns.
    g_object_ptr<GSimpleAction> quit_action(g_simple_action_new("quit", nullptr));
    g_signal_connect_swapped(quit_action.get(), "activate",
                             G_CALLBACK(+[](gpointer self) { static_cast<GtkHost*>(self)->quit(); }), this);
    g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(quit_action.get()));
    const char* quit_accels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(app_.get(), "app.quit", quit_accels);

    // Schemes are registered on the default web context before any window is created, ahead of the
    // views' first loads.
    register_schemes(*this, webkit_web_context_get_default());
    for (const auto& window_spec : app_config::windows) create_window(window_spec);
    // setup runs only after every configured window exists, so it may show or focus any of them.
    if (callbacks_.setup) callbacks_.setup(*this);
}

void GtkHost::on_shutdown(GApplication*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // Runs during shutdown, still inside g_application_run, so the exit hook can still use the
    // host.
    if (host->callbacks_.on_exit) host->callbacks_.on_exit();
}

gboolean GtkHost::on_quit_signal(gpointer self) {
    static_cast<GtkHost*>(self)->quit();
    // The source stays installed, so each further signal asks for a quit again.
    return G_SOURCE_CONTINUE;
}

void GtkHost::create_window(const app_config::WindowSpec& window_spec) {
    auto entry = std::make_unique<Window>();
    entry->label = window_spec.label;
    // The lambda captures the address of the view field, not its current null value, so it
    // delivers to the view set below; the Window is heap-allocated, which keeps that address fixed
    // while it sits in windows_.
    entry->events = std::make_unique<bridge_protocol::EventQueue>(
        [view = &entry->view](const std::string& batch) { deliver(*view, batch); });
    entry->content = webkit_user_content_manager_new();
    // Only the application's own pages get the bridge.
    const std::string own_pages = std::string(app_config::content_origin) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    // The manager keeps the script it is given, so this local reference is released on return.
    std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>> script(
        webkit_user_script_new(user_script_source().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(entry->content, script.get());
    // Registered with replies, so every page message gets a string answer from on_message; the
    // null world name means the default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(entry->content, "voxa", nullptr);
    g_signal_connect(entry->content, "script-message-with-reply-received::voxa", G_CALLBACK(on_message), this);

    // Built with g_object_new because the content manager has to be given when the view is
    // constructed.
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", entry->content, nullptr));
    g_object_unref(entry->content);  // the view holds it
    WebKitSettings* settings = webkit_web_view_get_settings(entry->view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.console_to_stdout);
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), this);

    GtkWidget* window = gtk_window_new();
    entry->window = GTK_WINDOW(window);
    gtk_window_set_title(entry->window, std::string(window_spec.title).c_str());
    gtk_window_set_default_size(entry->window, window_spec.size.width, window_spec.size.height);
    gtk_window_set_resizable(entry->window, window_spec.resizable);
    gtk_window_set_decorated(entry->window, window_spec.decorated);
    // A window that cannot be resized takes its content's size, so the content asks for it.
    app_config::Size minimum =
        window_spec.min_size.value_or(window_spec.resizable ? app_config::Size{1, 1} : window_spec.size);
    gtk_widget_set_size_request(GTK_WIDGET(entry->view), minimum.width, minimum.height);
    gtk_window_set_child(entry->window, GTK_WIDGET(entry->view));

    // A legacy controller in the capture phase sees each button press before the web view does, so
    // the press is recorded even when the page handles it; the handler always propagates the
    // event.
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect(presses, "event", G_CALLBACK(on_legacy_event), this);
    gtk_widget_add_controller(window, presses);
    // destroy removes this window's entry, which frees it together with its event queue.
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    gtk_application_add_window(app_.get(), entry->window);

    auto page = options_.pages.find(window_spec.label);
    std::string url =
        app_config::content_url(page != options_.pages.end() ? std::string_view(page->second) : window_spec.page);
    webkit_web_view_load_uri(entry->view, url.c_str());
    // A window not marked visible is still created and starts loading, but stays hidden until it
    // is shown.
    if (window_spec.visible) gtk_window_present(entry->window);
    windows_.push_back(std::move(entry));
}

// Linear search; when labels repeat, the first match wins.
Window* GtkHost::find(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label == label) return window.get();
    }
    return nullptr;
}

Window* GtkHost::find(WebKitUserContentManager* content) {
    for (auto& window : windows_) {
        if (window->content == content) return window.get();
    }
    return nullptr;
}

void GtkHost::on_destroy(GtkWidget* widget, gpointer self) { static_cast<GtkHost*>(self)->forget(GTK_WINDOW(widget)); }

// Erasing frees the Window and its event queue while GTK is already destroying the widget itself.
void GtkHost::forget(GtkWindow* window) {
    std::erase_if(windows_, [window](const auto& entry) { return entry->window == window; });
}

Result<std::filesystem::path> GtkHost::app_data_dir() {
    return paths::app_data_dir(app_config::identifier, [](const char* name) { return std::getenv(name); });
}

// Serializes the payload at once, so the caller's JSON may change afterwards. On the thread that
// owns the main context the queue is drained immediately; from any other thread only one idle
// drain is scheduled per burst, because drain_scheduled_ stays true until that drain runs.
Status GtkHost::emit(std::string_view event, const nlohmann::json& payload) {
    Event item{std::string(event), json_text(payload)};
    bool on_main = g_main_context_is_owner(g_main_context_default());
    {
        std::lock_guard lock(events_mutex_);
        events_.push_back(std::move(item));
        if (!on_main && !drain_scheduled_) {
            drain_scheduled_ = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
        }
    }
    // Drained after the lock is released, because drain_events takes the same mutex.
    if (on_main) drain_events();
    return Done{};
}

gboolean GtkHost::on_drain(gpointer self) {
    static_cast<GtkHost*>(self)->drain_events();
    // The idle source runs once and is then removed; the next emit from another thread schedules a
    // fresh one.
    return G_SOURCE_REMOVE;
}

void GtkHost::drain_events() {
    // The queue is moved out under the lock and delivered without it, so emitters on other threads
    // never wait on web-view calls; clearing drain_scheduled_ here lets the next off-thread emit
    // schedule a new drain while this batch is being delivered.
    std::vector<Event> batch;
    {
        std::lock_guard lock(events_mutex_);
        batch.assign(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
        events_.clear();
        drain_scheduled_ = false;
    }
    // The batch is empty when a main-thread emit has already drained the events that an idle drain
    // had been scheduled for.
    if (batch.empty()) return;
    for (auto& window : windows_) {
        // A window off the app has no bridge to take them and would only pile them up.
        if (!is_own_page(window->view)) {
            window->events->drop();
            continue;
        }
        // One script call per window for everything queued since the last drain: a burst of
        // agent lines costs one round trip to the web process, not one per line.
        window->events->push(batch);
    }
}

// Each load start tells the window's event queue that a new page is coming (see Window::events);
// only the first finished load of each window calls on_first_load, and later reloads do not.
void GtkHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    for (auto& window : host->windows_) {
        if (window->view != view) continue;
        if (load_event == WEBKIT_LOAD_STARTED) window->events->reload();
        if (load_event == WEBKIT_LOAD_FINISHED && !window->loaded_once) {
            window->loaded_once = true;
            if (host->options_.on_first_load) host->options_.on_first_load(window->label);
        }
    }
}

// The windows only ever show the app's own content: a link, a script or a refresh that
// leads elsewhere (or asks for a new window) is refused.
gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Only navigations and new-window requests are judged; every other decision keeps WebKit's
    // default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // An own-origin URI is allowed only as a navigation in the same view; a new-window request is
    // refused even for own content, and a null URI is refused as well.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkHost::on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // jsc_value_to_string returns a newly allocated string, which g_char_ptr frees; a null result
    // is treated as an empty message.
    g_char_ptr text(jsc_value_to_string(message));
    std::string_view message_text = text ? text.get() : "";
    std::string answer;
    // A command may close the very window that sent it: nothing of `window` is read after handling.
    Window* window = host->find(content);
    // A message from a manager no longer in windows_ is refused, but it still gets an answer.
    if (!window) {
        answer = bridge_protocol::refuse(message_text, "janela desconhecida");
    } else if (!is_own_page(window->view)) {
        answer = bridge_protocol::refuse(message_text, "página fora do aplicativo; comandos recusados");
    } else {
        WindowPage page(*window);
        answer = bridge_protocol::answer(message_text, host->commands_, *host, page);
    }
    // Every branch above sets an answer, so each message receives a string reply, refusals
    // included.
    g_object_ptr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), answer.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

// Remembers the latest press of any button on the window, replacing the previous one; begin_move
// later checks that it was the primary button. The event always propagates, so the page still
// receives it.
gboolean GtkHost::on_legacy_event(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self) {
    if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return GDK_EVENT_PROPAGATE;
    auto* host = static_cast<GtkHost*>(self);
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    for (auto& window : host->windows_) {
        if (GTK_WIDGET(window->window) != widget) continue;
        Press press;
        press.device = gdk_event_get_device(event);
        press.button = gdk_button_event_get_button(event);
        gdk_event_get_position(event, &press.x, &press.y);
        press.time = gdk_event_get_time(event);
        window->last_press = press;
    }
    return GDK_EVENT_PROPAGATE;
}

bool GtkHost::has_window(std::string_view label) { return find(label) != nullptr; }

Status GtkHost::show_window(std::string_view label) {
    Window* window = find(label);
    if (!window) return fail("janela " + std::string(label) + " não existe");
    gtk_widget_set_visible(GTK_WIDGET(window->window), TRUE);
    return Done{};
}

Status GtkHost::focus_window(std::string_view label) {
    Window* window = find(label);
    if (!window) return fail("janela " + std::string(label) + " não existe");
    gtk_window_present(window->window);
    return Done{};
}

Status GtkHost::set_window_size(std::string_view label, int width, int height) {
    Window* window = find(label);
    if (!window) return fail("janela " + std::string(label) + " não existe");
    // A window that cannot be resized takes its content's size, so the content asks for the new one.
    gtk_widget_set_size_request(GTK_WIDGET(window->view), width, height);
    // The size request set above also becomes the minimum that window_state reports.
    gtk_window_set_default_size(window->window, width, height);
    return Done{};
}

// An unknown label returns the default state, with exists false and every size zero. Width and
// height are the window widget's current size, and the minimum is the view's size request.
WindowState GtkHost::window_state(std::string_view label) {
    WindowState state;
    Window* window = find(label);
    if (!window) return state;
    state.exists = true;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window->window));
    state.decorated = gtk_window_get_decorated(window->window);
    state.resizable = gtk_window_get_resizable(window->window);
    state.active = gtk_window_is_active(window->window);
    state.width = gtk_widget_get_width(GTK_WIDGET(window->window));
    state.height = gtk_widget_get_height(GTK_WIDGET(window->window));
    gtk_widget_get_size_request(GTK_WIDGET(window->view), &state.min_width, &state.min_height);
    state.title = gtk_window_get_title(window->window);
    return state;
}

void GtkHost::close_window(std::string_view label) {
    Window* window = find(label);
    if (!window) return;
    // GTK ignores a close request for a window that was never shown.
    if (gtk_widget_get_realized(GTK_WIDGET(window->window))) {
        gtk_window_close(window->window);
    } else {
        // Destroying emits destroy, which in turn removes the window's entry.
        gtk_window_destroy(window->window);
    }
}

void GtkHost::quit() {
    // Quitting makes g_application_run emit shutdown, which runs the exit hook, and then return.
    if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

Result<int> run(const CommandTable& commands, const HostOptions& options, Callbacks callbacks) {
    // Lives until the process ends: agent reader threads may still emit while the loop winds down.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
    auto* host = new GtkHost(commands, options, std::move(callbacks));
    return host->run();
    // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
}

}  // namespace voxa_plena::platform
