// The content scheme (the embedded web bundle) and the asset scheme (files of the
// application data directory).
#include <gio/gunixinputstream.h>

#include "asset_scope.hpp"
#include "gtk_host.hpp"

namespace voxa_plena::platform {
namespace {

bool from_localhost(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return false;
    const char* host = g_uri_get_host(uri);
    bool local = host && g_str_equal(host, "localhost");
    g_uri_unref(uri);
    return local;
}

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 size, int status, const char* mime,
            SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* text, SoupMessageHeaders* headers) {
    GBytes* bytes = g_bytes_new(text, strlen(text));
    GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
    finish(request, body, static_cast<gint64>(g_bytes_get_size(bytes)), status, "text/plain; charset=utf-8", headers);
    g_bytes_unref(bytes);
}

SoupMessageHeaders* new_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

void serve_content(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    SoupMessageHeaders* headers = new_headers();
    if (!from_localhost(request)) return finish_text(request, 404, "não encontrado", headers);
    gchar* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::optional<ContentFile> file;
    if (path) {
        for (const auto& table : host->options().extra_content) {
            if ((file = table.load(path))) break;
        }
        if (!file) file = host->web().load(path);
    }
    g_free(path);
    if (!file) return finish_text(request, 404, "não encontrado", headers);
    if (file->mime.starts_with("text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy", app_config::content_security_policy().c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    auto* bytes = new std::string(std::move(file->bytes));
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes);
    GInputStream* body = g_memory_input_stream_new_from_bytes(data);
    std::string mime(file->mime);
    finish(request, body, static_cast<gint64>(g_bytes_get_size(data)), 200, mime.c_str(), headers);
    g_bytes_unref(data);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    SoupMessageHeaders* headers = new_headers();
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_config::content_origin).c_str());
    auto data_dir = host->app_data_dir();
    if (!from_localhost(request) || !data_dir) return finish_text(request, 404, "não encontrado", headers);
    auto asset = asset_scope::open_asset(webkit_uri_scheme_request_get_path(request), data_dir.value());
    if (asset.status == 403) return finish_text(request, 403, "fora da pasta de dados do aplicativo", headers);
    if (asset.status != 200) return finish_text(request, 404, "não encontrado", headers);
    GInputStream* body = g_unix_input_stream_new(asset.fd.release(), TRUE);
    std::string mime(asset.mime);
    finish(request, body, static_cast<gint64>(asset.size), 200, mime.c_str(), headers);
}

}  // namespace

void register_schemes(GtkHost& host, WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (auto scheme : {app_config::content_scheme, app_config::asset_scheme}) {
        std::string name(scheme);
        // Without these, module scripts and cross-scheme fetches are refused.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(context, std::string(app_config::content_scheme).c_str(), serve_content,
                                           &host, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(app_config::asset_scheme).c_str(), serve_asset, &host,
                                           nullptr);
}

}  // namespace voxa_plena::platform
