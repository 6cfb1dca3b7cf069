/*
 * Declares the GTK host and the per-window record it keeps. GtkHost implements the host handle on
 * one GtkApplication, owns every Window through windows_, and routes GTK and WebKit signals to its
 * static handlers, passing itself as user data. Events from any thread are collected in a
 * mutex-guarded deque that the main loop drains.
 */
#pragma once
// GTK/WebKit internals of the host, shared by the files of host/platform/ only.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "app_config.hpp"
#include "bridge_protocol.hpp"
#include "gobject_ptr.hpp"
#include "host.hpp"

namespace voxa_plena::platform {

// The bridge page script, including the version marker that user_script_source fills in.
extern const char bridge_script[];

// The last button press on a window, kept so that begin_move can hand GTK the same device, button,
// position and time.
struct Press {
    GdkDevice* device = nullptr;
    guint button = 0;
    double x = 0;
    double y = 0;
    guint32 time = 0;
};

using bridge_protocol::Event;

// Owned by GtkHost::windows_ and freed when its GTK window is destroyed; the GTK and WebKit
// pointers are borrowed, not owned.
struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Events wait there until the page's bridge says it is ready.
    std::unique_ptr<bridge_protocol::EventQueue> events;
    // Set by the first finished load, so on_first_load fires only once per window.
    bool loaded_once = false;
    std::optional<Press> last_press;
};

class GtkHost final : public HostHandle {
public:
    GtkHost(const CommandTable& commands, const HostOptions& options, Callbacks callbacks);

    Result<int> run();

    // AppHandle
    Result<std::filesystem::path> app_data_dir() override;
    Status emit(std::string_view event, const nlohmann::json& payload) override;
    bool has_window(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status set_window_size(std::string_view label, int width, int height) override;
    // HostHandle
    WindowState window_state(std::string_view label) override;
    void close_window(std::string_view label) override;
    void quit() override;

    // Used by the scheme handlers.
    const HostOptions& options() const { return options_; }
    ContentTable web() const { return web_; }

private:
    void activate();
    void create_window(const app_config::WindowSpec& window_spec);
    Window* find(std::string_view label);
    Window* find(WebKitUserContentManager* content);
    void forget(GtkWindow* window);
    void drain_events();

    static void on_activate(GApplication*, gpointer self);
    static void on_shutdown(GApplication*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_legacy_event(GtkEventControllerLegacy*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_drain(gpointer self);
    static gboolean on_quit_signal(gpointer self);

    // Held by reference, so the table must outlive the host.
    const CommandTable& commands_;
    HostOptions options_;
    Callbacks callbacks_;
    ContentTable web_;
    g_object_ptr<GtkApplication> app_;
    std::vector<std::unique_ptr<Window>> windows_;
    // Stops a second activate from building the windows twice.
    bool activated_ = false;

    // Events from any thread, delivered in order by the main loop.
    std::mutex events_mutex_;
    std::deque<Event> events_;
    // True from the moment an idle drain is scheduled until that drain starts, which keeps at most
    // one idle source pending at a time.
    bool drain_scheduled_ = false;
};

void register_schemes(GtkHost& host, WebKitWebContext* context);

}  // namespace voxa_plena::platform
