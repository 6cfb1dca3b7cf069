// The content scheme (the embedded web bundle) and the asset scheme (files of the
// application data directory).
#include <gio/gunixinputstream.h>

#include "asset_scope.hpp"
#include "gobject_ptr.hpp"
#include "gtk_host.hpp"

namespace voxa_plena::platform {
namespace {

// Parses the request URI with its escapes kept. A URI that fails to parse, has no host, or has any
// host other than exactly localhost yields false, and both handlers then answer 404.
bool from_localhost(WebKitURISchemeRequest* request) {
    g_uri_ptr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return false;
    const char* host = g_uri_get_host(uri.get());
    return host && g_str_equal(host, "localhost");
}

// Builds a response from the body stream with the given length, status and type, attaches the
// headers and completes the request. The smart pointers drop this function's own references to the
// body and the response on return.
void finish(WebKitURISchemeRequest* request, g_object_ptr<GInputStream> body, gint64 size, int status, const char* mime,
            SoupMessageHeaders* headers) {
    g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_bytes(WebKitURISchemeRequest* request, const g_bytes_ptr& bytes, int status, const char* mime,
                  SoupMessageHeaders* headers) {
    g_object_ptr<GInputStream> body(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish(request, std::move(body), static_cast<gint64>(g_bytes_get_size(bytes.get())), status, mime, headers);
}

// Every error reply goes through here. The length comes from strlen, so the text must be
// NUL-terminated.
void finish_text(WebKitURISchemeRequest* request, int status, const char* text, SoupMessageHeaders* headers) {
    g_bytes_ptr bytes(g_bytes_new(text, strlen(text)));
    finish_bytes(request, bytes, status, "text/plain; charset=utf-8", headers);
}

// Each handler makes one header set and hands it to finish, which passes its ownership to the
// response. So every path, including the early 404s, must end in a finish call.
SoupMessageHeaders* new_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

void serve_content(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    SoupMessageHeaders* headers = new_headers();
    if (!from_localhost(request)) return finish_text(request, 404, "não encontrado", headers);
    g_char_ptr path(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
    // Extra content tables are tried in their configured order before the web bundle, and the
    // first table that has the path wins, so it can shadow a bundle file. A path that fails to
    // unescape skips the lookup and ends in 404.
    std::optional<ContentFile> file;
    if (path) {
        for (const auto& table : host->options().extra_content) {
            if ((file = table.load(path.get()))) break;
        }
        if (!file) file = host->web().load(path.get());
    }
    if (!file) return finish_text(request, 404, "não encontrado", headers);
    // Only HTML replies get the Content-Security-Policy. The 404 replies return earlier and carry
    // neither this header nor Cache-Control.
    if (file->mime.starts_with("text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy", app_config::content_security_policy().c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The file bytes move into a heap string that the GBytes owns. The free function deletes that
    // string when the last reference to the bytes goes, so the body is served without a copy.
    auto* bytes = new std::string(std::move(file->bytes));
    g_bytes_ptr data(g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes));
    // The copy gives c_str() a NUL-terminated type for the response.
    std::string mime(file->mime);
    finish_bytes(request, data, 200, mime.c_str(), headers);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // The CORS header is added before any check, so the 403 and 404 replies carry it too.
    SoupMessageHeaders* headers = new_headers();
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(app_config::content_origin).c_str());
    auto data_dir = host->app_data_dir();
    if (!from_localhost(request) || !data_dir) return finish_text(request, 404, "não encontrado", headers);
    auto asset = asset_scope::open_asset(webkit_uri_scheme_request_get_path(request), data_dir.value());
    // Only status 403 gets its own message. Any other status except 200 is answered as 404.
    if (asset.status == 403) return finish_text(request, 403, "fora da pasta de dados do aplicativo", headers);
    if (asset.status != 200) return finish_text(request, 404, "não encontrado", headers);
    // The stream takes the descriptor out of the asset and closes it itself, because close_fd is
    // TRUE.
    g_object_ptr<GInputStream> body(g_unix_input_stream_new(asset.fd.release(), TRUE));
    std::string mime(asset.mime);
    finish(request, std::move(body), static_cast<gint64>(asset.size), 200, mime.c_str(), headers);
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
    // The host pointer is stored with no destroy notify, so the GtkHost must outlive the web
    // context.
    webkit_web_context_register_uri_scheme(context, std::string(app_config::content_scheme).c_str(), serve_content,
                                           &host, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(app_config::asset_scheme).c_str(), serve_asset, &host,
                                           nullptr);
}

}  // namespace voxa_plena::platform
