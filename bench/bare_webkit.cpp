// The smallest WebKitGTK program that opens the host's two windows (the panel hidden)
// on the same two pages from a custom scheme; the baseline of host.bench.sh.
// Prints "LOADED main" when the stage page has finished its first load.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

// Set once in main; each request's path is appended as it is, so "/desktop.html" becomes
// "web/desktop.html".
static std::string web_root;

// Reads the whole file into memory for each request; if the file cannot be read, the request
// finishes with a not-found error.
static void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = web_root + webkit_uri_scheme_request_get_path(request);
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        // The error is freed only after the request has been finished with it.
        return g_error_free(error);
    }
    // The MIME type comes from the file suffix, and the first match wins; any other suffix is sent
    // as octet-stream.
    const char* mime = g_str_has_suffix(path.c_str(), ".html")  ? "text/html"
                       : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                       : (g_str_has_suffix(path.c_str(), ".mjs") || g_str_has_suffix(path.c_str(), ".js"))
                           ? "text/javascript"
                       : g_str_has_suffix(path.c_str(), ".svg") ? "image/svg+xml"
                       : g_str_has_suffix(path.c_str(), ".png") ? "image/png"
                                                                : "application/octet-stream";
    // The stream takes ownership of data and frees it with g_free; unref only drops this
    // function's reference after finishing.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime);
    g_object_unref(stream);
}

// Only the stage view is connected, and the static flag makes only its first finished load print,
// so later reloads stay silent.
static void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool once = false;
    if (event != WEBKIT_LOAD_FINISHED || once) return;
    once = true;
    std::printf("LOADED main\n");
    std::fflush(stdout);
}

// The stage window is fixed-size and undecorated, while the panel is resizable and decorated; a
// page of "desktop.html" reaches serve as the path "/desktop.html".
static GtkWindow* open(GtkApplication* app, const char* page, int width, int height, bool stage) {
    GtkWidget* view = webkit_web_view_new();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, !stage);
    gtk_window_set_decorated(window, !stage);
    gtk_window_set_child(window, view);
    gtk_application_add_window(app, window);
    if (stage) g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string("bare://localhost/") + page).c_str());
    return window;
}

// The scheme is registered before any view loads, as secure and CORS-enabled; only the stage is
// presented, so the panel window exists but stays hidden.
static void activate(GtkApplication* app, gpointer) {
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    gtk_window_present(open(app, "desktop.html", 430, 764, true));
    open(app, "panel.html", 1040, 780, false);
}

int main(int argc, char** argv) {
    // The web root is taken here and g_application_run gets no arguments, so GTK never sees it;
    // NON_UNIQUE lets several instances run at once.
    web_root = argc > 1 ? argv[1] : "web";
    GtkApplication* app = gtk_application_new("br.com.voxaplena.bare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
